// Column-major storage with indices from 1, as every routine of the system
// addresses its arrays: element (i, j) of a matrix with leading dimension ld
// lies at position i + (j - 1) * ld of its storage.
#pragma once

#include <cassert>
#include <span>
#include <vector>

namespace kv {

// A view of a column-major matrix that someone else owns.
struct MatView {
  double* p = nullptr;
  int ld = 0;
  double& operator()(int i, int j) const { return p[(i - 1) + static_cast<long>(j - 1) * ld]; }
  // Pointer to element (i, j): the start of a column tail or a sub-block.
  double* at(int i, int j) const { return p + (i - 1) + static_cast<long>(j - 1) * ld; }
};

// A matrix of doubles that owns its storage, zero when made.
class Matrix {
 public:
  Matrix() = default;
  Matrix(int rows, int cols) { resize(rows, cols); }
  void resize(int rows, int cols) {
    rows_ = rows > 0 ? rows : 0;
    cols_ = cols > 0 ? cols : 0;
    v_.assign(static_cast<size_t>(rows_) * cols_, 0.0);
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int ld() const { return rows_; }
  double& operator()(int i, int j) {
    assert(i >= 1 && i <= rows_ && j >= 1 && j <= cols_);
    return v_[(i - 1) + static_cast<size_t>(j - 1) * rows_];
  }
  double operator()(int i, int j) const {
    assert(i >= 1 && i <= rows_ && j >= 1 && j <= cols_);
    return v_[(i - 1) + static_cast<size_t>(j - 1) * rows_];
  }
  double* data() { return v_.data(); }
  const double* data() const { return v_.data(); }
  // Pointer to element (1, j): column j, `rows()` contiguous doubles.
  double* col(int j) { return v_.data() + static_cast<size_t>(j - 1) * rows_; }
  const double* col(int j) const { return v_.data() + static_cast<size_t>(j - 1) * rows_; }
  std::span<double> column(int j) { return {col(j), static_cast<size_t>(rows_)}; }
  std::span<const double> column(int j) const { return {col(j), static_cast<size_t>(rows_)}; }
  MatView view() { return {v_.data(), rows_ > 0 ? rows_ : 1}; }
  void fill(double x) { v_.assign(v_.size(), x); }

 private:
  int rows_ = 0, cols_ = 0;
  std::vector<double> v_;
};

// A vector with indices from 1, zero when made.
template <class T>
class Vec {
 public:
  Vec() = default;
  explicit Vec(int n) { resize(n); }
  void resize(int n) { v_.assign(n > 0 ? static_cast<size_t>(n) : 0, T{}); }
  int size() const { return static_cast<int>(v_.size()); }
  T& operator()(int i) {
    assert(i >= 1 && i <= size());
    return v_[i - 1];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && i <= size());
    return v_[i - 1];
  }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  std::span<T> span() { return v_; }
  std::span<const T> span() const { return v_; }
  void fill(const T& x) { v_.assign(v_.size(), x); }

 private:
  std::vector<T> v_;
};

}  // namespace kv
