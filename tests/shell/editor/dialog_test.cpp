// The file dialog as a desktop may have it: not installed, failing, cancelled, answering in a host that
// reaps its children itself, or kdialog where zenity is not installed. A failure is told in the status line;
// a cancel is not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tests/shell/editor/editor_support.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

struct DialogCase {
  const char* name;
  std::optional<std::string> program;  // the dialog program's shell text; none: not installed
  const char* installed_as;            // its name on PATH
  bool host_reaps_children;
  std::optional<std::string> chosen;  // the reply's path; none: "cancelled"
  std::optional<std::string> status;  // the status line's sentence
  bool save = false;                  // a save dialog for a MIDI file instead of an open dialog
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class EditorDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(EditorDialog, AnswersTheRequestAndTellsAFailure) {
  VQ_NEED_DISPLAY();
  const DialogCase& c = GetParam();
  TempDir bin;
  if (c.program) {
    const auto script = bin.write(c.installed_as, "#!/bin/sh\n" + *c.program + "\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  }
  const ScopedEnv path("PATH", bin.path().string());
  struct sigaction previous {};
  if (c.host_reaps_children) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  }

  HostedEditor h("delay");
  ASSERT_TRUE(h.open());
  h.frames(2);
  h.state().services.file_dialog =
      c.save ? FileDialogRequest{"load", "Save MIDI", "", {"mid"}, std::string("take.mid")}
             : FileDialogRequest{"load", "Load a sample", "Audio", {"wav"}, std::nullopt};
  const bool answered = h.frames_until([&] { return h.state().services.replies.count("load") > 0; });
  if (c.host_reaps_children) sigaction(SIGCHLD, &previous, nullptr);
  ASSERT_TRUE(answered);

  const CommandReply& reply = h.state().services.replies.at("load");
  if (c.chosen) {
    ASSERT_TRUE(reply.is_value());
    EXPECT_EQ(reply.json(), Json(*c.chosen));
  } else {
    ASSERT_TRUE(reply.is_error());
    EXPECT_EQ(reply.error_text(), "cancelled");
  }
  const auto& status = h.state().services.status;
  if (c.status) {
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->text, *c.status);
    EXPECT_TRUE(status->error);
  } else {
    EXPECT_FALSE(status.has_value()) << status->text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, EditorDialog,
    ::testing::Values(
        DialogCase{"not_installed", std::nullopt, "zenity", false, std::nullopt,
                   "No file dialog: neither zenity nor kdialog could be started"},
        DialogCase{"failing", "exit 3", "zenity", false, std::nullopt,
                   "The file dialog failed: zenity ended with status 3"},
        DialogCase{"cancelled", "exit 1", "zenity", false, std::nullopt, std::nullopt},
        DialogCase{"chosen", "echo /tmp/take.wav", "zenity", false, "/tmp/take.wav", std::nullopt},
        DialogCase{"chosen_where_the_host_reaps", "echo /tmp/take.wav", "zenity", true, "/tmp/take.wav",
                   std::nullopt},
        DialogCase{"cancelled_where_the_host_reaps", "exit 1", "zenity", true, std::nullopt, std::nullopt},
        // A KDE desktop without zenity: kdialog shows it, with its own arguments.
        DialogCase{"chosen_with_kdialog",
                   R"([ "$3" = --getopenfilename ] && [ "$5" = "*.wav|Audio" ] && echo /tmp/take.wav)",
                   "kdialog", false, "/tmp/take.wav", std::nullopt},
        DialogCase{"failing_kdialog", "exit 254", "kdialog", false, std::nullopt,
                   "The file dialog failed: kdialog ended with status 254"},
        // A name typed without its extension gets the first one, as a Windows save dialog adds it.
        DialogCase{"saved_without_the_extension", "echo /tmp/velquor-dialog-test/groove", "zenity", false,
                   "/tmp/velquor-dialog-test/groove.mid", std::nullopt, true}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// As a Windows dialog does, the next one starts in the folder of the last choice.
TEST(EditorDialogFolder, TheNextDialogStartsWhereTheLastChoiceWas) {
  VQ_NEED_DISPLAY();
  TempDir bin;
  const std::string d = bin.path().string();
  std::filesystem::create_directories(bin.path() / "sub");
  // The first call chooses a file in "sub"; the next answers "b.wav" in the folder it was started in.
  const auto script =
      bin.write("zenity",
                "#!/bin/sh\nfor a; do case \"$a\" in --filename=*) start=\"${a#--filename=}\";; esac; done\n"
                "if [ -e " +
                    d + "/once ]; then echo \"${start}b.wav\"; else : > " + d + "/once; echo " + d +
                    "/sub/a.wav; fi\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  const ScopedEnv path("PATH", d);
  HostedEditor h("delay");
  ASSERT_TRUE(h.open());
  h.frames(2);
  for (const char* want : {"/sub/a.wav", "/sub/b.wav"}) {
    h.state().services.replies.clear();
    h.state().services.file_dialog =
        FileDialogRequest{"load", "Load a sample", "Audio", {"wav"}, std::nullopt};
    ASSERT_TRUE(h.frames_until([&] { return h.state().services.replies.count("load") > 0; }));
    const CommandReply& reply = h.state().services.replies.at("load");
    ASSERT_TRUE(reply.is_value()) << want;
    EXPECT_EQ(reply.json(), Json(d + want));
  }
}

}  // namespace
}  // namespace vq::test
