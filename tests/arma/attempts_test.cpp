// The attempts of a series run side by side give the student what they give
// made one after another: the same accepted series, the same console records in
// the same order, the same random stream after the student, the same counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "frame/random.hpp"
#include "programs/arma/student.hpp"

namespace kv::arma {
namespace {

using Row = std::vector<double>;

// The rows of a student's work over a sample of n periods.
struct Work {
  explicit Work(int n, int lanes)
      : U(n + 2, 0.0), ser1(n, 0.0), ser2(n, 0.0) {
    w.U = U.data();
    w.Uroom = static_cast<int>(U.size());
    w.YSER[0] = ser1.data();
    w.YSER[1] = ser2.data();
    w.allocateLanes(n);
    w.lanesInUse = lanes;
    w.NINIT0 = 1;
    w.NFINSM = n;
  }
  Row U, ser1, ser2;
  StudentWork w;
};

// The random stream and a record of the console.
struct Recorder final : StudentEvents {
  NorrndTable table;
  std::vector<std::string> log;
  void normals(int& ISEED, std::span<double> Z, int n) override { NORRND(table, ISEED, Z, n); }
  void noGoodRandomNumbers() override { log.push_back("NO GOOD RANDOM NUMBERS"); }
  void estimatorRecord(const char* text) override { log.push_back(text); }
  void modelRecord(const char* MODNAM, const char* text) override {
    log.push_back(std::string(MODNAM) + " | " + text);
  }
};

std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

TEST(ArmaAttempts, SideBySideEqualsOneAfterAnother) {
#ifdef KV_SANITIZED_BUILD
  const int students = 1;
#else
  const int students = 3;
#endif
  const int n = 200;
  Work one(n, 1), all(n, ATTEMPT_LANES);
  Recorder recOne, recAll;
  int seedOne = 79062010, seedAll = 79062010;
  for (int s = 1; s <= students; ++s) {
    SCOPED_TRACE("student " + std::to_string(s));
    for (Work* wk : {&one, &all}) {
      wk->w.ISTUD = s;
      wk->w.studentAttempts = 0;
    }
    StudentEnd endOne, endAll;
    do {  // a redo starts the student again from the sample as given
      one.w.NINIT = one.w.NINIT0;
      endOne = buildStudent(one.w, seedOne, recOne);
    } while (endOne == StudentEnd::Redo);
    do {
      all.w.NINIT = all.w.NINIT0;
      endAll = buildStudent(all.w, seedAll, recAll);
    } while (endAll == StudentEnd::Redo);

    ASSERT_EQ(endOne, StudentEnd::Accepted);
    ASSERT_EQ(endAll, endOne);
    EXPECT_EQ(seedAll, seedOne) << "the random stream goes on from the same place";
    ASSERT_EQ(recAll.log, recOne.log);
    EXPECT_EQ(all.w.NINIT, one.w.NINIT);
    EXPECT_EQ(all.w.NATT, one.w.NATT);
    EXPECT_EQ(all.w.NPROVE, one.w.NPROVE);
    EXPECT_EQ(all.w.studentAttempts, one.w.studentAttempts);
    for (int k = 0; k < 2; ++k) {
      const AcceptedSeries &a = all.w.accepted[k], &b = one.w.accepted[k];
      EXPECT_EQ(a.model, b.model);
      EXPECT_EQ(a.NINIT, b.NINIT);
      EXPECT_EQ(a.NPROVC, b.NPROVC);
      EXPECT_EQ(a.NPROVE, b.NPROVE);
      for (int i = 0; i <= info(a.model).K; ++i) EXPECT_EQ(bits(a.BASE[i]), bits(b.BASE[i]));
      EXPECT_EQ(bits(a.implied.forec1), bits(b.implied.forec1));
      EXPECT_EQ(bits(a.sample.smplvar), bits(b.sample.smplvar));
      for (int t = a.NINIT; t <= n; ++t)
        ASSERT_EQ(bits(all.w.YSER[k][t - 1]), bits(one.w.YSER[k][t - 1])) << "period " << t;
    }
  }
  EXPECT_GT(recOne.log.size(), 5u) << "attempts failed on the way";
}

}  // namespace
}  // namespace kv::arma
