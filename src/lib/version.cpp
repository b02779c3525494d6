namespace lib {
const char* program_version() { return "0.1.0"; }
}  // namespace lib
