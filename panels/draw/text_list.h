// A list of texts rebuilt every frame that keeps its strings between frames, so refilling it with texts
// of the same lengths allocates nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq {

class TextList {
 public:
  void clear() { used_ = 0; }
  void push_back(std::string_view text) {
    if (used_ < items_.size())
      items_[used_].assign(text.data(), text.size());
    else
      items_.emplace_back(text);
    ++used_;
  }
  void emplace_back(std::string_view text) { push_back(text); }

  size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  const std::string& operator[](size_t i) const { return items_[i]; }
  const std::string& front() const { return items_.front(); }
  std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::string>::const_iterator end() const {
    return items_.begin() + static_cast<std::ptrdiff_t>(used_);
  }

 private:
  std::vector<std::string> items_;
  size_t used_ = 0;
};

}  // namespace vq
