/*
 * Each call is forwarded to the recursive mutex, which its holder may take again.
 */
#include "lib/lock.h"

namespace lib {

void lock_object::lock() {
    mutex_.lock();
}
void lock_object::unlock() {
    mutex_.unlock();
}
bool lock_object::try_lock() {
    return mutex_.try_lock();
}

}  // namespace lib
