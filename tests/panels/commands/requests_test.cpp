// Dropped files and the audio-file test panels take them by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/commands/commands.h"
#include "panels/port/services.h"

namespace vq {
namespace {

TEST(Requests, AudioFileNames) {
  struct Case {
    const char* path;
    bool audio;
  };
  // Only the part after the last dot of the last path component counts, in either letter case. A
  // dot that starts the name marks a hidden file, not an extension, so ".wav" fails and
  // ".hidden.wav" passes. In "/dir.wav/notes" the dot belongs to the folder. The last two rows
  // hold bytes above 0x7F, which must simply not match.
  const Case cases[] = {
      {"/music/take.WAV", true},
      {"/music/take.AiFf", true},
      {"loop.flac", true},
      {"a/b/c.m4a", true},
      {"x.mp3", true},
      {"x.ogg", true},
      {"x.aif", true},
      {"/music/take.wav.zip", false},
      {"/music/takewav", false},
      {"/music/take.", false},
      {"/music/.wav", false},
      {"/music/.hidden.wav", true},
      {"/music/..", false},
      {"/music/", false},
      {"", false},
      {"/dir.wav/notes", false},
      {"x.wa\xff", false},
      {"x.w\xc3\xa4v", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_audio_file(c.path), c.audio) << c.path;
}

TEST(Requests, TakingAudioFilesRemovesTheWholeDrop) {
  EditorServices s;
  // With nothing dropped the answer is no value, not an empty list.
  EXPECT_FALSE(take_dropped_audio_files(s));
  store_dropped_files(s, {"/tmp/readme.txt", "/tmp/kick.wav", "/tmp/snare.FLAC"}, 1.0);
  const auto got = take_dropped_audio_files(s);
  ASSERT_TRUE(got);
  // The audio paths keep their order and spelling. The text file is discarded with the rest of the
  // drop, so no later taker sees it.
  EXPECT_EQ(*got, (std::vector<std::string>{"/tmp/kick.wav", "/tmp/snare.FLAC"}));
  EXPECT_FALSE(s.dropped_files);
  EXPECT_FALSE(take_dropped_audio_files(s));
}

TEST(Requests, ADropWithoutAudioStaysForAnotherTaker) {
  EditorServices s;
  store_dropped_files(s, {"/tmp/a.txt", "/tmp/b.pdf"}, 2.0);
  // Asked twice to show that a failed take changes nothing: both paths are still there afterwards.
  EXPECT_FALSE(take_dropped_audio_files(s));
  EXPECT_FALSE(take_dropped_audio_files(s));
  ASSERT_TRUE(s.dropped_files);
  EXPECT_EQ(s.dropped_files->size(), 2u);
}

// There is one slot for a pending dialog, so the first request is lost. A result without a path
// becomes the error "cancelled", filed under the request's id and taken once, like a job's reply.
TEST(Requests, ASecondDialogRequestReplacesTheFirst) {
  EditorServices s;
  request_file_dialog(s, "first", "Open", "Audio", {"wav"});
  request_file_dialog(s, "second", "Choose a folder", "folder", {});
  ASSERT_TRUE(s.file_dialog);
  EXPECT_EQ(s.file_dialog->id, "second");
  EXPECT_EQ(s.file_dialog->filter_name, "folder");
  EXPECT_FALSE(s.file_dialog->default_file_name);
  store_dialog_result(s, "second", std::nullopt);
  const auto reply = take_reply(s, "second");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->is_error());
  EXPECT_EQ(reply->error_text(), "cancelled");
  EXPECT_FALSE(take_reply(s, "second"));
}

}  // namespace
}  // namespace vq
