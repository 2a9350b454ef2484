// A flat hash index over texts that live elsewhere (internal).
//
// A store's maps are sorted by key, and looking a key up in them costs a
// dozen or more comparisons of texts that share long prefixes (every event
// key begins alike). Checks that look up every key of a document once build
// this index over the map's own keys instead: one hash per key, then
// mostly one comparison per lookup. The keys must outlive the index.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvo::ledger {

template <class T>
class KeyIndex {
 public:
  explicit KeyIndex(size_t expected) {
    size_t n = 16;
    while (n < 2 * expected) n *= 2;
    slots_.resize(n);
    mask_ = n - 1;
  }

  // insert files the value under the key; false (and nothing changed) when
  // the key is filed already.
  bool insert(std::string_view key, T value) {
    for (size_t i = hash(key);; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (!s.used) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        return insertNew(key, std::move(value));
      }
      if (s.key == key) return false;
    }
  }

  // find returns the value filed under the key, or nullptr.
  T* find(std::string_view key) {
    for (size_t i = hash(key);; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  const T* find(std::string_view key) const { return const_cast<KeyIndex*>(this)->find(key); }

 private:
  struct slot {
    std::string_view key;
    T value{};
    bool used = false;
  };

  size_t hash(std::string_view key) const { return std::hash<std::string_view>{}(key)&mask_; }

  bool insertNew(std::string_view key, T value) {
    size_t i = hash(key);
    while (slots_[i].used) i = (i + 1) & mask_;
    slots_[i] = slot{key, std::move(value), true};
    ++count_;
    return true;
  }

  void grow() {
    std::vector<slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, slot{});
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (slot& s : old) {
      if (s.used) insertNew(s.key, std::move(s.value));
    }
  }

  std::vector<slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace tolvo::ledger
