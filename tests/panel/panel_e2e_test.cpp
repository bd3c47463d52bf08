// End-to-end tests of KORVELAN-PANEL.
//
// Each test copies the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: the printed panels are read with
// a fixed-column reader of this file and every answer of the solution block is
// recomputed from the printed table by the long-double oracle of panel_oracle.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel_oracle.hpp"

namespace fs = std::filesystem;
using panel_oracle::Real;

namespace {

using Records = std::vector<std::string>;

const int kStudents = 30;  // names in the sample NAMES.TXT
// 28 firms of four years give the 112 periods that the refusal cases' series headers name.
const int kFirms = 28;     // firms of the sample data file

// ---------------------------------------------------------------- files

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Binary mode, so the bytes come back without line-end translation; a file that cannot be opened
// yields an empty string.
std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records without line ends and trailing blanks.
Records readRecords(const fs::path& p) {
  Records out;
  std::istringstream in(readBytes(p));
  // rtrim also removes '\r', so a record ending in CR LF compares equal to one ending in LF.
  for (std::string line; std::getline(in, line);) out.push_back(rtrim(line));
  return out;
}

void writeRecords(const fs::path& p, const Records& recs) {
  std::ofstream out(p, std::ios::binary);
  // Every record gets its '\n', the last one included.
  for (const auto& r : recs) out << r << '\n';
}

fs::path sampleDir() { return fs::path(KV_EXAMPLES_DIR) / "panel"; }
Records sampleData() { return readRecords(sampleDir() / "KORVELAN-PANEL.DAT"); }

// Zero-padded to three digits: 7 gives "007".
std::string num3(int k) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", k);
  return buf;
}

std::vector<std::string> examFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    // "EXAM" + three characters + ".TXT" is 11 characters. The sort makes the list comparable
    // between two runs whatever order the directory gives.
    if (n.size() == 11 && n.rfind("EXAM", 0) == 0 && n.substr(7) == ".TXT") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------- running

struct RunResult {
  int status = -1;
  std::string console;
};

RunResult runProgram(const fs::path& dir) {
  // The capture file sits beside the scratch folder, not in it, so the folder holds only the
  // program's inputs and outputs.
  const fs::path console = dir.parent_path() / (dir.filename().string() + ".console");
  // timeout stops a run that hangs after 300 seconds, and stdin from /dev/null keeps any read of
  // input from waiting; stderr is merged into the same capture.
  const std::string cmd = "cd '" + dir.string() + "' && timeout 300 '" + std::string(KV_PANEL_EXE) +
                          "' >'" + console.string() + "' 2>&1 </dev/null";
  const int raw = std::system(cmd.c_str());
  RunResult r;
  // status stays -1 when system fails or the child does not exit normally, as when it is killed by
  // a signal.
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.console = readBytes(console);
  return r;
}

// Unlike readRecords, keeps trailing blanks and '\r', so console lines are compared exactly as
// printed.
Records lines(const std::string& text) {
  Records out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A scratch folder with the given data file and class list.
fs::path scratch(const std::string& name, const Records& dat, const Records* names = nullptr) {
  const fs::path dir = fs::path(KV_TEST_TMP) / ("panel." + name);
  // Clearing the folder first keeps files from an earlier run from being counted as outputs of
  // this one.
  fs::remove_all(dir);
  fs::create_directories(dir);
  writeRecords(dir / "KORVELAN-PANEL.DAT", dat);
  if (names)
    writeRecords(dir / "NAMES.TXT", *names);
  else
    fs::copy_file(sampleDir() / "NAMES.TXT", dir / "NAMES.TXT");
  return dir;
}

// ---------------------------------------------------------------- data file

std::vector<int> controlValues(const Records& dat) {
  // Record 3 (the fourth) holds the 11 control integers. The tests change index 0 (the plain
  // pass), index 5 (coefficients), index 7 (the data period's length), and indexes 8 and 9 (the
  // sample's bounds).
  std::istringstream in(dat.at(3));
  std::vector<int> v;
  for (int x; in >> x;) v.push_back(x);
  if (v.size() != 11) throw std::runtime_error("control record of the sample is not 11 integers");
  return v;
}

void setControl(Records& dat, int index, int value) {
  std::vector<int> v = controlValues(dat);
  v.at(index) = value;
  std::string rec;
  // Rewritten with single blanks between values; controlValues reads with >>, so the column layout
  // does not matter to it.
  for (int x : v) rec += (rec.empty() ? "" : " ") + std::to_string(x);
  dat[3] = rec;
}

// The record index of the header of series `name` (endogenous or exogenous).
size_t seriesHeader(const Records& dat, const std::string& name) {
  // Columns 12..19 of a header hold the series name. The search starts after the control record
  // and returns the first match.
  for (size_t r = 4; r < dat.size(); ++r)
    if (dat[r].size() >= 19 && rtrim(dat[r].substr(11, 8)) == name) return r;
  throw std::runtime_error("no series " + name);
}

// The values of series `name` ("(4F15.6)" after its header).
std::vector<Real> seriesValues(const Records& dat, const std::string& name) {
  const size_t h = seriesHeader(dat, name);
  // Columns 1..5 and 6..10 of the header hold the first and last period. Values follow four per
  // record in 15-column fields, so value i = 5 sits in record h + 2 at columns 16..30. The 60
  // padding blanks let trimmed records still yield full fields.
  const int first = std::stoi(dat[h].substr(0, 5)), last = std::stoi(dat[h].substr(5, 5));
  std::vector<Real> v;
  for (int i = 0; i < last - first + 1; ++i)
    v.push_back(std::strtold((dat.at(h + 1 + i / 4) + std::string(60, ' ')).substr(15 * (i % 4), 15).c_str(),
                             nullptr));
  return v;
}

// Replaces value i (from 0) of series `name` by the text of a 15-column field.
void setSeriesValue(Records& dat, const std::string& name, int i, const std::string& field15) {
  const size_t h = seriesHeader(dat, name);
  std::string& rec = dat.at(h + 1 + i / 4);
  // Widening to 60 columns lets the replace reach the fourth field of a trimmed record; trimming
  // afterwards returns it to the form readRecords gives.
  rec.resize(std::max<size_t>(rec.size(), 60), ' ');
  rec.replace(15 * (i % 4), 15, field15);
  rec = rtrim(rec);
}

// ---------------------------------------------------------------- printed fields

// A number field: right-justified digits with the given decimals.
Real field(const std::string& rec, size_t col, size_t width, const std::string& where) {
  // Padding turns columns past the record's end into blanks. The field is rejected when nothing
  // parses, when it holds '*', or when its last column is blank, that is, when it is not
  // right-justified.
  const std::string f = (rec + std::string(col + width, ' ')).substr(col, width);
  char* end = nullptr;
  const Real v = std::strtold(f.c_str(), &end);
  if (end == f.c_str() || f.find('*') != std::string::npos || f.back() == ' ')
    throw std::runtime_error(where + ": no number in \"" + f + "\" of \"" + rec + "\"");
  return v;
}

void expectText(const std::string& rec, size_t col, const std::string& text, const std::string& where) {
  // std::min keeps substr from throwing when the record is shorter than col.
  if (rec.substr(std::min(col, rec.size()), text.size()) != text)
    throw std::runtime_error(where + ": expected \"" + text + "\" at column " + std::to_string(col + 1) +
                             " of \"" + rec + "\"");
}

// The oracle's value shown with `decimals` decimals must be the printed one.
::testing::AssertionResult matchesPrinted(Real oracle, Real printed, int decimals) {
  // Half a unit of the last printed decimal, plus a relative 1e-9 for the oracle's own rounding.
  // With 2 decimals, an oracle value of 1.234 matches a printed 1.23 (off by 0.004) but not 1.24
  // (off by 0.006).
  const Real half = 0.5L * std::pow(10.0L, -decimals);
  const Real slack = 1e-9L * std::max<Real>(1, std::fabs(oracle));
  if (std::fabs(oracle - printed) <= half + slack) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "printed " << static_cast<double>(printed) << ", recomputed "
                                       << static_cast<double>(oracle);
}

// ---------------------------------------------------------------- exam files

const std::string kModel =
    " PRODUCT(i,t) = b1 + b2*RESEARCH(i,t) + b3*FUNDS(i,t) + b4*DUMMYVAR(i,t) + u(i) + eps(i,t)";
const std::string kHeading = "  i t         PRODUCT            CONSTANT RESEARCH  FUNDS     DUMMYVAR";

struct ExamFile {
  std::string title;
  Records box;
  panel_oracle::Panel rows;
};

// EXAMnnn.TXT: title, empty record, box, model, empty record, heading, then
// rows "(I3,' ',I1,2X,F20.13,4F10.2)" numbered by firm and year.
ExamFile readExam(const fs::path& p) {
  // Records 0 title, 1 empty, 2..7 the six-record box, 8 model, 9 empty, 10 heading, 11 onward the
  // rows. At least 12 records means at least one row.
  const Records r = readRecords(p);
  const std::string where = p.filename().string();
  if (r.size() < 12) throw std::runtime_error(where + ": too short");
  ExamFile e;
  e.title = r[0];
  if (!r[1].empty() || !r[9].empty()) throw std::runtime_error(where + ": empty records missing");
  e.box.assign(r.begin() + 2, r.begin() + 8);
  if (r[8] != kModel) throw std::runtime_error(where + ": model \"" + r[8] + "\"");
  if (r[10] != kHeading) throw std::runtime_error(where + ": heading \"" + r[10] + "\"");
  for (size_t i = 11; i < r.size(); ++i) {
    const std::string& rec = r[i];
    const std::string at = where + " record " + std::to_string(i + 1);
    const int n = static_cast<int>(i - 11);
    // 67 = I3 (cols 0-2) + ' ' (3) + I1 (4) + 2X (5-6) + F20.13 (7-26) + 4F10.2 (27-66).
    if (rec.size() != 67) throw std::runtime_error(at + ": not 67 columns");
    // Row n from 0 must be numbered firm n / 4 + 1, year n % 4 + 1: n = 5 is firm 2, year 2.
    if (static_cast<int>(field(rec, 0, 3, at)) != n / 4 + 1 || static_cast<int>(field(rec, 4, 1, at)) != n % 4 + 1)
      throw std::runtime_error(at + ": firm and year not " + std::to_string(n / 4 + 1) + "," +
                               std::to_string(n % 4 + 1));
    expectText(rec, 3, " ", at);
    // A point at offset 6 of the 20-column field leaves 13 digits after it.
    if (rec.substr(7, 20).find('.') != 6) throw std::runtime_error(at + ": PRODUCT without 13 decimals");
    panel_oracle::Obs o;
    o.y = field(rec, 7, 20, at);
    for (int k = 0; k < 4; ++k) {
      // A point at offset 7 of each 10-column field leaves two decimals.
      if (rec[27 + 10 * k + 7] != '.') throw std::runtime_error(at + ": regressor without two decimals");
      o.x[k] = field(rec, 27 + 10 * k, 10, at);
    }
    e.rows.push_back(o);
  }
  return e;
}

// ---------------------------------------------------------------- solutions document

struct Block {
  std::string head;
  Real b[4], vu, ve, t[4], hausman;
};

// From the record after the empty record that opens a block:
//   " nnn name", "     Equat. parameters", the parameter record, the t-ratios,
//   the Hausman record.
Block readBlock(const Records& tex, size_t at, const std::string& where) {
  if (at + 5 > tex.size()) throw std::runtime_error(where + ": document ends early");
  Block b;
  b.head = tex[at];
  if (tex[at + 1] != "     Equat. parameters") throw std::runtime_error(where + ": \"" + tex[at + 1] + "\"");
  const std::string& p = tex[at + 2];
  // Each label is followed by a three-column F3.0 field ending in '.', such as "  3.", so col
  // advances by the label's length plus 3.
  const char* labels[] = {"     b1=", "; b2=", "; b3=", "; b4=", "; Var.rndeff.=", "; Var.distur.="};
  size_t col = 0;
  Real v[6];
  for (int i = 0; i < 6; ++i) {
    expectText(p, col, labels[i], where);
    col += std::string(labels[i]).size();
    if (p.substr(col, 3).back() != '.') throw std::runtime_error(where + ": F3.0 field \"" + p.substr(col, 3) + "\"");
    v[i] = field(p, col, 3, where);
    col += 3;
  }
  if (p.size() != col) throw std::runtime_error(where + ": text after the parameters");
  std::copy(v, v + 4, b.b);
  b.vu = v[4];
  b.ve = v[5];
  const std::string& t = tex[at + 3];
  expectText(t, 0, "     t-ratios=", where);
  // The 14 columns of the label, then four F6.2 fields, each with its point at offset 3.
  if (t.size() != 14 + 24) throw std::runtime_error(where + ": t-ratio record \"" + t + "\"");
  for (int j = 0; j < 4; ++j) {
    if (t[14 + 6 * j + 3] != '.') throw std::runtime_error(where + ": t-ratio without two decimals");
    b.t[j] = field(t, 14 + 6 * j, 6, where);
  }
  const std::string& h = tex[at + 4];
  expectText(h, 0, "     Hausman test=", where);
  // A point at offset 8 of the 15-column field leaves the six decimals that matchesPrinted is
  // given for the Hausman statistic.
  if (h.size() != 18 + 15 || h[18 + 8] != '.') throw std::runtime_error(where + ": Hausman record \"" + h + "\"");
  b.hausman = field(h, 18, 15, where);
  return b;
}

const Records kPreamble = {
    "\\documentclass{article}", "\\raggedbottom",          "\\topmargin -2.0cm",   "\\footskip 0mm",
    "\\textwidth 17.8cm",       "\\textheight 27.0cm",     "\\parindent 0.0cm",    "\\parskip 0.0cm",
    "\\oddsidemargin -1.5cm",   "\\evensidemargin -1.5cm", "\\headheight 0.0cm",   "\\headsep 0.0cm",
    "\\begin{document}",        "\\footnotesize",          "\\baselineskip=0.25cm", "\\begin{verbatim}"};

// A complete document: preamble, a box of six 92-column records, ..., closing lines.
void expectFramedDocument(const Records& tex) {
  // 16 preamble records, the box's top at 16, four 92-column records at 17..20, and its bottom at
  // 21. With the two closing lines that makes 24 records, the size of a document with no blocks.
  ASSERT_GE(tex.size(), 24u);
  for (size_t i = 0; i < kPreamble.size(); ++i) EXPECT_EQ(tex[i], kPreamble[i]);
  EXPECT_EQ(tex[16], " " + std::string(91, '*'));
  EXPECT_EQ(tex[21], " " + std::string(91, '*'));
  for (size_t i = 17; i <= 20; ++i) {
    EXPECT_EQ(tex[i].size(), 92u);
    EXPECT_EQ(tex[i].substr(0, 3), " * ");
    EXPECT_EQ(tex[i].back(), '*');
  }
  EXPECT_EQ(tex[tex.size() - 2], "\\end{verbatim}");
  EXPECT_EQ(tex.back(), "\\end{document}");
}

// The blocks of a document, in order: each starts after an empty record with " nnn ".
std::vector<Block> readBlocks(const Records& tex) {
  std::vector<Block> out;
  // Blocks can start only after the box. A block opens where an empty record is followed by one
  // starting with a blank and a digit, such as " 001 ...".
  for (size_t i = 22; i + 1 < tex.size(); ++i)
    if (tex[i].empty() && tex[i + 1].size() >= 4 && tex[i + 1][0] == ' ' && std::isdigit(static_cast<unsigned char>(tex[i + 1][1])))
      out.push_back(readBlock(tex, i + 1, "block " + std::to_string(out.size() + 1)));
  return out;
}

// ---------------------------------------------------------------- the exam's answers

struct Targets {
  Real b[4], vu, ve;
};

// The round values of student k.
Targets targets(int k) {
  // The rules run in order and later ones overwrite earlier ones. For k = 35: odd gives (1,3,1,8),
  // 64, 81; a multiple of 5 sets b1 = 3 and vu = 49; a multiple of 7 sets ve = 64.
  Targets t = k % 2 == 0 ? Targets{{2, 1, 1, 9}, 0, 0} : Targets{{1, 3, 1, 8}, 0, 0};
  if (k % 3 == 0) t = Targets{{3, 3, 1, 5}, 81, 36};
  else t.vu = 64, t.ve = 81;
  if (k % 5 == 0) t.b[0] = 3, t.vu = 49;
  if (k % 7 == 0) t.ve = 64;
  return t;
}

// Recomputes every answer of `block` from the printed panel; `bKey` are the
// coefficients the key shows (the round values, or the estimates of the plain
// pass), which the t-ratios divide and the Hausman statistic compares.
void expectBlockAnswersPanel(const panel_oracle::Panel& rows, const Block& block, const Real bKey[4],
                             const std::string& who) {
  SCOPED_TRACE(who);
  const panel_oracle::RandomEffects ml = panel_oracle::maximumLikelihood(rows);
  // The coefficients and variances are printed with no decimals, so the oracle's ML estimates must
  // round to the printed values.
  for (int j = 0; j < 4; ++j) EXPECT_TRUE(matchesPrinted(ml.b[j], block.b[j], 0)) << "b" << j + 1;
  EXPECT_TRUE(matchesPrinted(ml.su, block.vu, 0)) << "Var.rndeff.";
  EXPECT_TRUE(matchesPrinted(ml.se, block.ve, 0)) << "Var.distur.";
  const panel_oracle::Mat6 V = panel_oracle::hessianCovariance(rows, ml);
  for (int j = 0; j < 4; ++j)
    EXPECT_TRUE(matchesPrinted(bKey[j] / std::sqrt(V[j][j]), block.t[j], 2)) << "t-ratio " << j + 1;
  // bKey also stands in for the random-effects slopes in the contrast with the within estimator.
  const Real H = panel_oracle::hausman(panel_oracle::within(rows), V, bKey);
  EXPECT_TRUE(matchesPrinted(H, block.hausman, 6)) << "Hausman";
  EXPECT_GT(block.hausman, 0);
  EXPECT_LE(block.hausman, 300);
}

// ---------------------------------------------------------------- the sample class

class SampleClass : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The program runs once for the whole suite and its three tests share the folder and the
    // result; each test asserts the exit status itself.
    dir_ = new fs::path(scratch("sample", sampleData()));
    run_ = new RunResult(runProgram(*dir_));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete run_;
  }
  static fs::path* dir_;
  static RunResult* run_;
};
fs::path* SampleClass::dir_ = nullptr;
RunResult* SampleClass::run_ = nullptr;

TEST_F(SampleClass, ConsoleShowsTheDataChecksAndOneProgressLinePerStudent) {
  ASSERT_EQ(run_->status, 0) << run_->console;
  const Records con = lines(run_->console);
  const Records head = {" AREA DIMENSION:   3026; MAXIMUM ALLOWED IS 2400000",
                        " DIMENSIONS CONTROL OK",
                        " COEFF. RESTRICTIONS ALLOWED",
                        "    1 ENDOG. HAVE BEEN READ;    1 MUST BE DISPLAYED",
                        "    4 EXOG. HAVE BEEN READ",
                        "    1 RESID. HAVE BEEN READ",
                        "    4 COEFFIC. HAVE BEEN READ; RESTRICTED ARE:    4"};
  ASSERT_GE(con.size(), head.size());
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(con[i], head[i]);
  int next = 1;
  for (size_t i = head.size(); i < con.size(); ++i) {
    const std::string& l = con[i];
    // Progress lines are " STUDENT N.%3d;  NPROVE=" (24 columns) plus a 6-column count, 30 in all,
    // numbered consecutively from 1. Only the two retry messages may appear between them.
    if (l.rfind(" STUDENT N.", 0) == 0) {
      char expect[32];
      std::snprintf(expect, sizeof expect, " STUDENT N.%3d;  NPROVE=", next);
      EXPECT_EQ(l.substr(0, 24), expect);
      ASSERT_EQ(l.size(), 30u) << l;
      const int nprove = std::stoi(l.substr(24));
      EXPECT_GE(nprove, 1);
      EXPECT_LE(nprove, 1300);
      ++next;
    } else {
      EXPECT_TRUE(l == " QUESTO MODELLO NON CONVERGE. SI CAMBIA" || l == " HAUSMAN ABSURD VALUES. CHANGE MODEL")
          << "unexpected console line: " << l;
    }
  }
  // next ends at 31 when each of the 30 students was reported once.
  EXPECT_EQ(next, kStudents + 1);
}

TEST_F(SampleClass, EveryAnswerIsWhatThePrintedPanelGives) {
  ASSERT_EQ(run_->status, 0) << run_->console;
  const Records tex = readRecords(*dir_ / "EXAMOUT.TEX");
  expectFramedDocument(tex);
  const std::vector<Block> blocks = readBlocks(tex);
  ASSERT_EQ(blocks.size(), static_cast<size_t>(kStudents));
  ASSERT_EQ(examFiles(*dir_).size(), static_cast<size_t>(kStudents));
  const Records names = readRecords(sampleDir() / "NAMES.TXT");
  const Records dat = sampleData();
  const std::vector<Real> research = seriesValues(dat, "RESEARCH"), funds = seriesValues(dat, "FUNDS"),
                          dummy = seriesValues(dat, "DUMMYVAR");

  for (int k = 1; k <= kStudents; ++k) {
    const std::string who = "student " + num3(k);
    SCOPED_TRACE(who);
    const ExamFile e = readExam(*dir_ / ("EXAM" + num3(k) + ".TXT"));
    // Dropping the first four columns removes the number and its blank. Columns 1..20 of the rest
    // are the surname and the remainder is the first name; both are trimmed and joined by one
    // blank, then padded or cut to 40 columns.
    std::string name = rtrim(names[k - 1]).substr(4);
    // The name: surname and first name, each cut after its last letter, one blank between.
    std::string sur = rtrim((name + std::string(20, ' ')).substr(0, 20)), first = rtrim(name.size() > 20 ? name.substr(20) : "");
    std::string name40 = (sur + " " + first + " " + std::string(40, ' ')).substr(0, 40);
    EXPECT_EQ(e.title, " " + num3(k) + " " + name40 + " Production");
    EXPECT_EQ(blocks[k - 1].head, " " + num3(k) + " " + rtrim(name40));

    // The student's sample drops the first MOD(k,10) firms of the data.
    const int shift = k % 10;
    ASSERT_EQ(e.rows.size(), static_cast<size_t>(4 * (kFirms - shift)));
    for (size_t i = 0; i < e.rows.size(); ++i) {
      const size_t d = 4 * shift + i;
      const panel_oracle::Obs& o = e.rows[i];
      ASSERT_EQ(o.x[0], 1);
      ASSERT_EQ(o.x[1], research[d]) << "row " << i + 1;
      ASSERT_EQ(o.x[2], funds[d]) << "row " << i + 1;
      ASSERT_EQ(o.x[3], dummy[d]) << "row " << i + 1;
      // PRODUCT may not fall below 5 in a firm's first year or below 0 in the others.
      ASSERT_GE(o.y, i % 4 == 0 ? 5 : 0) << "row " << i + 1 << ": PRODUCT below its floor";
    }

    const Targets t = targets(k);
    const Block& b = blocks[k - 1];
    for (int j = 0; j < 4; ++j) EXPECT_EQ(b.b[j], t.b[j]) << "b" << j + 1;
    EXPECT_EQ(b.vu, t.vu);
    EXPECT_EQ(b.ve, t.ve);
    // The round values are the maximum-likelihood estimates of the printed panel.
    const panel_oracle::RandomEffects ml = panel_oracle::maximumLikelihood(e.rows);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(ml.b[j], t.b[j], 1e-9L) << "b" << j + 1;
    EXPECT_NEAR(ml.su, t.vu, 1e-8L);
    EXPECT_NEAR(ml.se, t.ve, 1e-8L);
    expectBlockAnswersPanel(e.rows, b, t.b, who);
  }
}

TEST_F(SampleClass, TheSameInputsGiveTheSameFiles) {
  ASSERT_EQ(run_->status, 0);
  // A second, separate folder with the same inputs; everything must come out byte for byte the
  // same.
  const fs::path again = scratch("sample-again", sampleData());
  const RunResult r = runProgram(again);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.console, run_->console);
  const std::vector<std::string> files = examFiles(*dir_);
  EXPECT_EQ(examFiles(again), files);
  for (const std::string& f : files) EXPECT_EQ(readBytes(again / f), readBytes(*dir_ / f)) << f;
  EXPECT_EQ(readBytes(again / "EXAMOUT.TEX"), readBytes(*dir_ / "EXAMOUT.TEX"));
}

// ---------------------------------------------------------------- the plain pass

TEST(PanelPlainPass, OneExamOfTheDataAsReadWithItsOwnEstimates) {
  Records dat = sampleData();
  // Control index 0 set to 0 gives a single exam of the data as read: a blank name, NPROVE 0, and
  // PRODUCT and FUNDS unchanged.
  setControl(dat, 0, 0);
  const fs::path dir = scratch("plain", dat);
  const RunResult r = runProgram(dir);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(lines(r.console).back(), " STUDENT N.  1;  NPROVE=     0");
  ASSERT_EQ(examFiles(dir), std::vector<std::string>{"EXAM001.TXT"});
  const ExamFile e = readExam(dir / "EXAM001.TXT");
  EXPECT_EQ(e.title, " 001 " + std::string(40, ' ') + " Production");
  const std::vector<Real> y = seriesValues(dat, "PRODUCT"), funds = seriesValues(dat, "FUNDS");
  ASSERT_EQ(e.rows.size(), static_cast<size_t>(4 * kFirms));
  for (size_t i = 0; i < e.rows.size(); ++i) {
    ASSERT_EQ(e.rows[i].y, y[i]);
    ASSERT_EQ(e.rows[i].x[2], funds[i]);
  }
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectFramedDocument(tex);
  const std::vector<Block> blocks = readBlocks(tex);
  ASSERT_EQ(blocks.size(), 1u);
  // The key shows this pass's own estimates: the t-ratios divide them and
  // the Hausman statistic compares the fixed effects with them.
  const panel_oracle::RandomEffects ml = panel_oracle::maximumLikelihood(e.rows);
  // The key holds this pass's ML estimates, so they serve as bKey.
  expectBlockAnswersPanel(e.rows, blocks[0], ml.b, "plain pass");
}

// ---------------------------------------------------------------- refusals

struct Refusal {
  const char* name;
  void (*edit)(Records& dat, Records& names);
  std::vector<std::string> console;  // texts that must follow the driver's lines, in order
};

void expectRefused(const Refusal& c) {
  SCOPED_TRACE(c.name);
  Records dat = sampleData(), names = readRecords(sampleDir() / "NAMES.TXT");
  c.edit(dat, names);
  // The case's name also names its scratch folder, so the cases do not overwrite each other's
  // output.
  const fs::path dir = scratch(std::string("refusal.") + c.name, dat, &names);
  const RunResult r = runProgram(dir);
  EXPECT_EQ(r.status, 1) << r.console;
  // The texts follow the driver's lines, in order; one line may hold several.
  const std::string after = "COEFFIC. HAVE BEEN READ";
  size_t pos = r.console.find(after);
  ASSERT_NE(pos, std::string::npos) << r.console;
  for (const std::string& text : c.console) {
    const size_t at = r.console.find(text, pos);
    EXPECT_NE(at, std::string::npos) << "expected \"" << text << "\" in\n" << r.console.substr(pos);
    if (at != std::string::npos) pos = at + text.size();
  }
  EXPECT_EQ(r.console.back(), '\n');
  // A refused run leaves no exam files and a document of exactly 24 records: the frame and no
  // blocks.
  EXPECT_TRUE(examFiles(dir).empty());
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  EXPECT_EQ(tex.size(), 24u);
  expectFramedDocument(tex);
}

const std::string kDim = " KORVELAN-PANEL: INSUFFICIENT OR WRONG DIMENSIONS";

TEST(PanelRefusals, SetUpRefusesDataTheExamsCannotUse) {
  // Setting index 9 to 40 gives a 10-firm sample; with k % 10 reaching 9 firms dropped, 11 firms
  // is the minimum that the message asks for.
  const Refusal cases[] = {
      {"too-many-names",
       [](Records&, Records& n) {
         // Adds numbers 31..301 to the 30 sample names, making 301 names against a limit of 300.
         for (int k = 31; k <= 301; ++k) n.push_back(num3(k) + " NAME" + std::to_string(k));
       },
       {kDim, "KORVELAN-PANEL.DAT: NAMES.TXT holds 301 names; at most 300"}},
      {"five-coefficients", [](Records& d, Records&) { setControl(d, 5, 5); },
       {kDim, "NCOEF = 5 coefficients; the model has exactly 4"}},
      {"data-period-too-long", [](Records& d, Records&) { setControl(d, 7, 600); },
       {kDim, "the data period holds 600 observations; at most 561"}},
      {"sample-off-firm-bounds", [](Records& d, Records&) { setControl(d, 8, 2); },
       {" ESAME06: CHECK NINIT AND NFINSM FOR MULTIPLES OF 4", "it must start on a firm's first year"}},
      {"more-firms-than-the-fit-holds",
       [](Records& d, Records&) {
         // 412 observations are 103 firms of four, one above the 102 the fit holds.
         setControl(d, 7, 412);
         setControl(d, 9, 412);
       },
       {kDim, "the sample holds 103 firms (blocks of four observations); at most 102"}},
      {"shifted-sample-below-two-firms", [](Records& d, Records&) { setControl(d, 9, 40); },
       {kDim, "the sample holds 10 firms; a class of 30 students needs at least 11"}},
      {"regressor-with-three-decimals",
       [](Records& d, Records&) { setSeriesValue(d, "FUNDS", 16, "      12.345000"); },
       {"KORVELAN-PANEL.DAT: series FUNDS, period 17:", "is not a value the exam prints exactly with two decimals"}},
      {"regressor-not-from-the-first-period",
       [](Records& d, Records&) {
         const size_t h = seriesHeader(d, "RESEARCH");
         // The first period becomes 5, and removing the first value record drops four values, so
         // the series covers 5..112 consistently.
         d[h].replace(0, 5, "    5");
         d.erase(d.begin() + static_cast<long>(h) + 1);  // four values fewer
       },
       {"exogenous series 2 RESEARCH covers periods 5..112", "it must start there"}},
      {"dummy-constant-within-firms",
       [](Records& d, Records&) {
         // DUMMYVAR becomes 0 for even firms and 1 for odd ones, constant within each firm.
         for (int i = 0; i < 4 * kFirms; ++i)
           setSeriesValue(d, "DUMMYVAR", i, ((i / 4) % 2) ? "       1.000000" : "       0.000000");
       },
       {"series DUMMYVAR does not change within the firms", "fixed effects cannot estimate its coefficient"}},
      {"disturbance-in-no-equation",
       [](Records& d, Records&) {
         // The residual series is found by its exact header text, and its first value is set to
         // -0.5; the throw makes the case fail if the sample's layout changes.
         for (size_t r = 0; r < d.size(); ++r)
           if (d[r] == "    1  112") {
             d[r + 1].replace(0, 15, "      -0.500000");
             return;
           }
         throw std::runtime_error("no residual header");
       },
       {" EQUATION WITH DISTURBANCE U(  1) DOES NOT APPEAR IN THE MODEL;", " EXECUTION TERMINATES"}},
  };
  for (const Refusal& c : cases) expectRefused(c);
}

}  // namespace
