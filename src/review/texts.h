// Texts: an immutable list of texts whose leading part several lists share.
//
// Every line of a section carries its header row's cells and warnings. A
// header row may hold 512 cells of long texts, and a section up to 20,000
// lines, so copying the header into each line would let a workbook of a few
// hundred kilobytes demand many gigabytes. Lines therefore share one copy of
// the header part; only a line's own texts (its row's warnings) are its own.
//
// Texts reads like a const std::vector<std::string>: size, empty, [], front,
// back, iteration, comparison by content, and conversion to a vector.
#pragma once

#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tolvo::review {

class Texts {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    reference operator*() const { return (*list_)[pos_]; }
    pointer operator->() const { return &(*list_)[pos_]; }
    reference operator[](difference_type n) const { return (*list_)[pos_ + n]; }
    const_iterator& operator++() {
      ++pos_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++pos_;
      return old;
    }
    const_iterator& operator--() {
      --pos_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --pos_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      pos_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      pos_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.pos_) - static_cast<difference_type>(b.pos_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.pos_ == b.pos_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.pos_ <=> b.pos_;
    }

   private:
    friend class Texts;
    const_iterator(const Texts* list, size_t pos) : list_(list), pos_(pos) {}
    const Texts* list_ = nullptr;
    size_t pos_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const std::string&;
  using const_reference = const std::string&;

  Texts() = default;
  // A list of its own (nothing shared).
  Texts(std::vector<std::string> own) : own_(std::move(own)) {}
  Texts(std::initializer_list<std::string> own) : own_(own) {}

  // Shared makes a list whose texts every copy of it shares.
  static Texts Shared(std::vector<std::string> texts);
  // Followed returns this list's texts followed by `more`: the shared part
  // stays shared, this list's own texts and `more` become the new list's own.
  Texts Followed(std::vector<std::string> more) const;

  // Leading is the shared part alone (still shared).
  Texts Leading() const;

  size_t size() const { return sharedSize() + own_.size(); }
  // SharedCount is the number of leading texts this list shares with others.
  size_t SharedCount() const { return sharedSize(); }
  bool empty() const { return size() == 0; }
  const std::string& operator[](size_t i) const {
    size_t n = sharedSize();
    return i < n ? (*shared_)[i] : own_[i - n];
  }
  const std::string& front() const { return (*this)[0]; }
  const std::string& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  // A copy of the texts as one vector.
  std::vector<std::string> vector() const;
  operator std::vector<std::string>() const { return vector(); }

  friend bool operator==(const Texts& a, const Texts& b);

 private:
  size_t sharedSize() const { return shared_ ? shared_->size() : 0; }

  std::shared_ptr<const std::vector<std::string>> shared_;
  std::vector<std::string> own_;
};

}  // namespace tolvo::review
