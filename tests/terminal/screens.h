// Host screens for the terminal tests, built as arrays of full-width rows.
#pragma once

#include <string>
#include <vector>

namespace tolvo::terminal::testing {

class ScreenBuilder {
 public:
  explicit ScreenBuilder(size_t rows = 24, size_t cols = 80)
      : cols_(cols), rows_(rows, std::string(cols, ' ')) {}

  // Row numbers count from 1, like the host's.
  ScreenBuilder& row(size_t n, const std::string& text) {
    std::string padded = text;
    if (padded.size() < cols_) padded.resize(cols_, ' ');
    rows_.at(n - 1) = padded;
    return *this;
  }
  ScreenBuilder& title(const std::string& text) { return row(1, "  " + text); }
  ScreenBuilder& status(const std::string& text) { return row(24, " " + text); }
  // The lookup labels, all three on one bottom row.
  ScreenBuilder& lookup(size_t n = 22) {
    return row(n, " Service type....  EL    Meter number....  M-4471    Month..  03");
  }
  ScreenBuilder& editFields() {
    row(8, " Account number........  A-100234");
    row(10, " New reading...........  20461.5");
    return row(12, " Reason................  RD");
  }
  ScreenBuilder& f7(size_t n = 23) { return row(n, " F3=Exit   F7=Meter readings   F12=Cancel"); }
  ScreenBuilder& f9(size_t n = 23) { return row(n, " F3=Exit   F9 = All the meters"); }

  std::vector<std::string> rows() const { return rows_; }

 private:
  size_t cols_;
  std::vector<std::string> rows_;
};

}  // namespace tolvo::terminal::testing
