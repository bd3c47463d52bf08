// Reruns in a folder that holds an earlier class: the end of a run never
// leaves the folder with the earlier key gone or with papers of two classes,
// and no file is written through a link that an earlier run left behind.
#include <sys/stat.h>

#include <functional>
#include <map>

#include "frame/examfiles.hpp"
#include "frame/names.hpp"
#include "frame/records.hpp"
#include "test_support.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;

class RerunFiles : public kvtest::InScratchFolder {
 protected:
  // A run of a class of `students`, whose papers and key blocks name the run
  // `tag`, driven through the exam files' frame to its normal end. Returns
  // the run's exit status.
  int classRun(int students, const std::string& tag) {
    kv::Run run("KORVELAN-TEST", &console_);
    try {
      kv::openSolutions(run.io);
      for (int k = 1; k <= students; ++k) {
        kv::openExamFile(run.io, k);
        run.io.writeList(kv::EXAMFILE, {tag + " paper " + kv::NUM3(k)});
        kv::closeExamFile(run.io);
        run.io.writeList(kv::SOLUTIONS, {tag + " block " + kv::NUM3(k)});
      }
      kv::finishRun(run.io);
    } catch (const kv::Stop& s) {
      return s.status;
    }
  }

  // Everything in the folder, by path: a file's bytes, a link's target, or
  // that it is a folder or something else.
  std::map<std::string, std::string> folder() {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(".")) {
      const fs::path p = e.path().lexically_relative(".");
      const fs::file_status s = e.symlink_status();
      std::string what;
      if (fs::is_symlink(s)) what = "link to " + fs::read_symlink(p).string();
      else if (fs::is_directory(s)) what = "folder";
      else if (fs::is_regular_file(s)) what = "file: " + kvtest::readBytes(p);
      else what = "other";
      all[p.string()] = what;
    }
    return all;
  }

  std::string regularFile(const std::string& name) {
    return fs::is_regular_file(fs::symlink_status(name)) ? "file: " + kvtest::readBytes(name)
                                                         : "not a regular file";
  }
};

// Something an earlier class's files cannot be replaced or removed for, found
// by a rerun's end: the run ends on an error saying what it is, and leaves
// every earlier file as it was, its own files under their partial names.
TEST_F(RerunFiles, AnEarlierFileThatCannotGoLeavesTheEarlierClassWhole) {
  const struct {
    const char* what;
    int earlier, students;
    std::function<void()> plant;  // done to the folder after the earlier run
    std::string line;             // what the rerun says on the console
  } cases[] = {
      {"a folder named like a paper of the class", 2, 3,
       [] { fs::create_directory("EXAM003.TXT"); },
       "*ERR* CANNOT RENAME EXAM003.TXT.PART TO EXAM003.TXT: EXAM003.TXT IS A FOLDER, NOT A FILE"},
      {"a folder with files in it, named like a paper beyond the class", 7, 5,
       [] {
         fs::remove("EXAM007.TXT");
         fs::create_directory("EXAM007.TXT");
         std::ofstream("EXAM007.TXT/NOTES.TXT") << "a teacher's notes\n";
       },
       "*ERR* CANNOT REMOVE EXAM007.TXT OF AN EARLIER RUN: IT IS A FOLDER, NOT A FILE"},
      {"an empty folder named like a paper beyond the class", 7, 5,
       [] {
         fs::remove("EXAM006.TXT");
         fs::create_directory("EXAM006.TXT");
       },
       "*ERR* CANNOT REMOVE EXAM006.TXT OF AN EARLIER RUN: IT IS A FOLDER, NOT A FILE"},
      {"a pipe named like the key", 2, 2,
       [] {
         fs::remove("EXAMOUT.TEX");
         ASSERT_EQ(::mkfifo("EXAMOUT.TEX", 0644), 0);
       },
       "*ERR* CANNOT RENAME EXAMOUT.TEX.PART TO EXAMOUT.TEX: EXAMOUT.TEX IS NOT A REGULAR FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    ASSERT_EQ(classRun(c.earlier, "earlier"), 0);
    c.plant();
    const auto before = folder();
    console_.str("");

    EXPECT_EQ(classRun(c.students, "rerun"), 1);
    EXPECT_EQ(console(), c.line + "; THE EARLIER FILES ARE LEFT AS THEY WERE\n");
    auto now = folder();
    for (const auto& [name, was] : before) EXPECT_EQ(now[name], was) << name;
    // Beside them, the rerun's whole class under partial names, and nothing else.
    std::vector<std::string> added;
    for (const auto& [name, is] : now)
      if (!before.contains(name)) added.push_back(name);
    std::vector<std::string> partial;
    for (int k = 1; k <= c.students; ++k) partial.push_back("EXAM" + kv::NUM3(k) + ".TXT.PART");
    partial.push_back("EXAMOUT.TEX.PART");
    EXPECT_EQ(added, partial);
    EXPECT_EQ(readLines("EXAM001.TXT.PART"), std::vector<std::string>{"rerun paper 001"});
  }
}

// A partial file left by an earlier run that is a symbolic link is removed
// and made anew: the rerun ends normally, its files are files of their own,
// and whatever the link pointed to is left as it was (or missing).
TEST_F(RerunFiles, AStalePartialFileThatIsALinkIsNotFollowed) {
  const struct {
    const char* what;
    const char* partial;  // the stale partial file, a link
    const char* target;   // what it points to
  } cases[] = {
      {"a paper linked to the class list", "EXAM001.TXT.PART", "NAMES.TXT"},
      {"the key linked to a file in another folder", "EXAMOUT.TEX.PART", "other/EXAMOUT.TEX"},
      {"a paper linked to a missing file", "EXAM002.TXT.PART", "other/NEW.TXT"},
      {"a paper linked to the earlier paper itself", "EXAM001.TXT.PART", "EXAM001.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    writeFile("NAMES.TXT", "1   ROSSI               ANNA\n");
    fs::create_directory("other");
    writeFile("other/EXAMOUT.TEX", "another class's key\n");
    ASSERT_EQ(classRun(2, "earlier"), 0);
    fs::create_symlink(c.target, c.partial);
    auto before = folder();
    console_.str("");

    EXPECT_EQ(classRun(2, "rerun"), 0);
    EXPECT_EQ(console(), "");
    auto now = folder();
    for (const std::string name : {"NAMES.TXT", "other/EXAMOUT.TEX", "other/NEW.TXT"})
      EXPECT_EQ(now[name], before[name]) << name;
    EXPECT_EQ(regularFile("EXAM001.TXT"), "file: rerun paper 001\n");
    EXPECT_EQ(regularFile("EXAM002.TXT"), "file: rerun paper 002\n");
    EXPECT_NE(regularFile("EXAMOUT.TEX").find("rerun block 002"), std::string::npos);
    for (const std::string name : {"EXAM001.TXT.PART", "EXAM002.TXT.PART", "EXAMOUT.TEX.PART"})
      EXPECT_FALSE(now.contains(name)) << name;
  }
}

// KLEIN1 closes its key after each student and opens it again for appending:
// a link put there in between is not followed.
TEST_F(RerunFiles, AKeyOpenedAgainForAppendingIsNotFollowedThroughALink) {
  writeFile("OTHER.TEX", "another class's key\n");
  kv::Run run("KORVELAN-TEST", &console_);
  kv::openSolutions(run.io);
  run.io.close(kv::SOLUTIONS);
  fs::rename("EXAMOUT.TEX.PART", "MOVED.TEX");
  fs::create_symlink("OTHER.TEX", "EXAMOUT.TEX.PART");
  try {
    kv::reopenSolutions(run.io);
    ADD_FAILURE() << "the run went on";
  } catch (const kv::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  ASSERT_FALSE(consoleLines().empty());
  EXPECT_EQ(consoleLines()[0],
            "*ERR* CANNOT OPEN FILE EXAMOUT.TEX.PART FOR APPENDING: IT IS A SYMBOLIC LINK, WHICH "
            "IS NOT FOLLOWED");
  EXPECT_EQ(readLines("OTHER.TEX"), std::vector<std::string>{"another class's key"});
}

}  // namespace
