#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lib {

// A vector that owns its elements through pointers, so an element keeps its address while the
// vector grows and large elements are never moved. Every index access is checked: the callers
// (gas list, calibration lines) index by positions read from files and dialogs, and an index out
// of range must surface as an error instead of reading foreign memory.
template <class T>
class heavy_vector {
    using storage = std::vector<std::unique_ptr<T>>;

    template <class Base, class Value>
    class basic_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::remove_const_t<Value>;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        basic_iterator() = default;
        explicit basic_iterator(Base it) : it_(it) {}
        reference operator*() const { return **it_; }
        pointer operator->() const { return it_->get(); }
        reference operator[](difference_type n) const { return *it_[n]; }
        basic_iterator& operator++() {
            ++it_;
            return *this;
        }
        basic_iterator operator++(int) { return basic_iterator(it_++); }
        basic_iterator& operator--() {
            --it_;
            return *this;
        }
        basic_iterator operator--(int) { return basic_iterator(it_--); }
        basic_iterator& operator+=(difference_type n) {
            it_ += n;
            return *this;
        }
        basic_iterator& operator-=(difference_type n) {
            it_ -= n;
            return *this;
        }
        friend basic_iterator operator+(basic_iterator a, difference_type n) { return a += n; }
        friend basic_iterator operator+(difference_type n, basic_iterator a) { return a += n; }
        friend basic_iterator operator-(basic_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const basic_iterator& a, const basic_iterator& b) {
            return a.it_ - b.it_;
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) = default;
        friend auto operator<=>(const basic_iterator& a, const basic_iterator& b) = default;

    private:
        Base it_{};
    };

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = basic_iterator<typename storage::iterator, T>;
    using const_iterator = basic_iterator<typename storage::const_iterator, const T>;

    heavy_vector() = default;
    heavy_vector(heavy_vector&&) noexcept = default;
    heavy_vector& operator=(heavy_vector&&) noexcept = default;
    ~heavy_vector() = default;

    // Copies are deep: the calibration window edits a working copy of the store's lines.
    heavy_vector(const heavy_vector& other) requires std::is_copy_constructible_v<T> {
        items_.reserve(other.items_.size());
        for (const auto& p : other.items_) items_.push_back(std::make_unique<T>(*p));
    }
    heavy_vector& operator=(const heavy_vector& other) requires std::is_copy_constructible_v<T> {
        if (this != &other) {
            heavy_vector copy(other);
            swap(copy);
        }
        return *this;
    }

    size_type size() const noexcept { return items_.size(); }
    int count() const noexcept { return static_cast<int>(items_.size()); }
    bool empty() const noexcept { return items_.empty(); }
    void reserve(size_type n) { items_.reserve(n); }

    // Raises std::runtime_error("heavy_vector<T>::check_item_index") when i >= size(); a negative
    // int index converts to a huge size_t and fails the same check.
    void check_item_index(size_type i) const {
        if (i >= items_.size()) throw std::runtime_error("heavy_vector<T>::check_item_index");
    }
    T& operator[](size_type i) {
        check_item_index(i);
        return *items_[i];
    }
    const T& operator[](size_type i) const {
        check_item_index(i);
        return *items_[i];
    }
    T& at(size_type i) { return (*this)[i]; }
    const T& at(size_type i) const { return (*this)[i]; }
    T& front() { return (*this)[0]; }
    T& back() {
        check_item_index(0);
        return *items_.back();
    }

    // Takes ownership; a null pointer is refused so that every index holds an element.
    T& push_back(std::unique_ptr<T> item) {
        if (!item) throw std::invalid_argument("heavy_vector<T>::push_back");
        items_.push_back(std::move(item));
        return *items_.back();
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return push_back(std::make_unique<T>(std::forward<Args>(args)...));
    }
    // Inserts before index i (i == size() appends).
    T& insert(size_type i, std::unique_ptr<T> item) {
        if (i != items_.size()) check_item_index(i);
        if (!item) throw std::invalid_argument("heavy_vector<T>::insert");
        auto it = items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), std::move(item));
        return **it;
    }
    void erase(size_type i) {
        check_item_index(i);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Hands the element at i over to the caller and removes its slot.
    std::unique_ptr<T> release(size_type i) {
        check_item_index(i);
        auto p = std::move(items_[i]);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        return p;
    }
    void clear() noexcept { items_.clear(); }
    void swap(heavy_vector& other) noexcept { items_.swap(other.items_); }

    iterator begin() { return iterator(items_.begin()); }
    iterator end() { return iterator(items_.end()); }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

private:
    storage items_;
};

}  // namespace lib
