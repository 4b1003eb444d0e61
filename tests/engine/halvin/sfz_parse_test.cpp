// The SFZ preprocessor (with its byte caps), tokenizer, header walk, path resolver and "smpl" reader.
#include "engine/halvin/sfz/sfz_parse.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/engine/halvin/halvin_fixture.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The preprocessed text of one top file (plus other files of the folder).
Result<std::string> preprocess(const TempDir& dir, const std::string& top,
                               const std::vector<std::pair<std::string, std::string>>& others = {}) {
  // Every case goes through a real file on disk, because sfz_preprocess takes a path and looks up
  // includes below st.base. Entries in others may name a subfolder, as "inc/common.sfzh" does.
  write_text(dir.path() / "top.sfz", top);
  for (const auto& [name, text] : others) write_text(dir.path() / name, text);
  SfzPreprocess st;
  st.base = dir.path();
  if (auto err = sfz_preprocess(dir.path() / "top.sfz", st, 0)) return fail(*err);
  std::string out = st.out;
  // Notes are appended after the text, so one string comparison checks both the output and the
  // fact that no unexpected note was raised.
  for (const auto& n : st.notes) out += "[note] " + n + "\n";
  return out;
}

// Defines are substituted as lines are read, and order matters. A value is expanded when it is
// defined, so "$X-b" over an old value of "a" stores "a-b", while "$B" defined as "$A" before $A
// exists stays "$A" for good. The longest known name wins: with $A and $AB defined, "$ABC" gives
// "2C". A define made inside an included file is still in force after the include line.
TEST(SfzPreprocess, CommentsDefinesAndIncludes) {
  // The rows also pin line handling: byte order marks are dropped only at the very start, a closed
  // block comment keeps its line breaks, CRLF becomes LF, and a last line without a newline gains
  // one.
  struct Case {
    std::string top;
    std::vector<std::pair<std::string, std::string>> others;
    std::string out;
  } cases[] = {
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a\n\xEF\xBB\xBF",
       {},
       "a\n\xEF\xBB\xBF\n"},
      {"sample=Samples//a.wav\n", {}, "sample=Samples\n"},
      {"a/* one\ntwo\nthree */b\n", {}, "a\n\nb\n"},
      {"a\n/* never closed\nb\n", {}, "a\n\n"},
      {"x\r\ny\r\n", {}, "x\ny\n"},
      {"#define $A 1\n#define $AB 2\nx=$ABC\n", {}, "x=2C\n"},
      {"#define $A\na$A\n", {}, "a\n"},
      {"#define\n#define $\nq$\n", {}, "q$\n"},
      {"#define $x 1\n#define x 2\nv=$x\n", {}, "v=2\n"},
      {"#define $X a\n#define $X $X-b\nv=$X\n", {}, "v=a-b\n"},
      {"#define $B $A\n#define $A 1\nv=$B\n", {}, "v=$A\n"},
      {"# define $A 1\n#Define $A 1\n", {}, "# define $A 1\n#Define $A 1\n"},
      {"#define $dir inc\n#include \"$dir/common.sfzh\"\nafter=$v\n",
       {{"inc/common.sfzh", "#define $v 7\nin\n"}},
       "in\nafter=7\n"},
      {"#include \"gone.sfzh\"\nnext\n", {}, "next\n[note] #include \"gone.sfzh\" not found\n"},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps an include file written by one row from being found by
    // another.
    TempDir dir;
    auto out = preprocess(dir, c.top, c.others);
    ASSERT_TRUE(out) << c.top << out.error();
    EXPECT_EQ(*out, c.out) << c.top;
  }
}

// The top file is depth 0, so "l1" to "l16" are sixteen nested levels and pass. One more level
// fails, and the message must name the file that went over, l17.sfzh, not the one that included
// it.
TEST(SfzPreprocess, IncludeDepthSixteenWorksSeventeenFails) {
  for (int levels : {16, 17}) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> chain;
    for (int i = 1; i <= levels; ++i) {
      // Each file holds only an include of the next one; the last holds plain text, so the chain
      // ends by itself and only the depth limit can stop it.
      chain.push_back({"l" + std::to_string(i) + ".sfzh",
                       i == levels ? "deep\n" : "#include \"l" + std::to_string(i + 1) + ".sfzh\"\n"});
    }
    auto out = preprocess(dir, "#include \"l1.sfzh\"\n", chain);
    if (levels == 16) {
      EXPECT_TRUE(out) << out.error();
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), "#include nests too deep at " + (dir.path() / "l17.sfzh").string());
    }
  }
}

TEST(SfzPreprocess, BombsAndSpecialFilesAreRefusedWithASentence) {
  {
    TempDir dir;
    std::string doubling = "#define $a xx\n";
    // The value is expanded at each redefinition, so its length doubles from 2 bytes. After 19
    // rounds it is 2^20 bytes, exactly 1 MiB, and the next round has to be refused; all 60 would
    // need 2^61 bytes.
    for (int i = 0; i < 60; ++i) doubling += "#define $a $a$a\n";
    auto out = preprocess(dir, doubling + "v=$a\n");
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().find("grows past 1 MiB"), std::string::npos) << out.error();
  }
  {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    const std::string filler(4096, 'x');
    for (int i = 1; i <= 16; ++i) {
      const std::string next = "#include \"l" + std::to_string(i + 1) + ".sfzh\"\n";
      // Each level includes the next twice, and so does the top file, so l16 is reached 2^16
      // times. At 4097 bytes a time that is about 256 MiB, well past the 64 MiB cap, while the
      // nesting stays at the permitted sixteen and no single file is large.
      files.push_back({"l" + std::to_string(i) + ".sfzh", i == 16 ? filler + "\n" : next + next});
    }
    auto out = preprocess(dir, "#include \"l1.sfzh\"\n#include \"l1.sfzh\"\n", files);
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().find("expands past 64 MiB"), std::string::npos) << out.error();
  }
  {
    TempDir dir;
    // Opening a pipe that has no writer would block, and reading /dev/zero would never end, so the
    // file type has to be checked before any read. The second name is a symlink, so the check must
    // look at the link's target, while the message still gives the path as included.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.sfzh").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path() / "zero.sfzh");
    for (const char* name : {"pipe.sfzh", "zero.sfzh"}) {
      auto out = preprocess(dir, std::string("#include \"") + name + "\"\n");
      ASSERT_FALSE(out) << name;
      EXPECT_EQ(out.error(), "cannot read " + (dir.path() / name).string() + ": not a regular file");
    }
  }
}

// A value may contain spaces: it runs until a "<" or until the next word that is directly followed
// by "=". So "My Piano C4.wav" stays whole, "x.wav =5" is one value because no name touches the
// "=", and "lokey = 60" yields nothing. Names are lowercased and aliases such as loopstart are
// mapped to one spelling; values keep their case.
TEST(SfzTokenize, LinesToTokens) {
  struct Case {
    std::string line;
    std::string tokens;  // "<h>" headers, "n=v|" opcodes
  } cases[] = {
      {"sample=My Piano C4.wav lokey=60 hikey=62", "sample=My Piano C4.wav|lokey=60|hikey=62|"},
      {"sample=a.wav<region>sample=b.wav", "sample=a.wav|<region>sample=b.wav|"},
      {"sample=a=b.wav", "sample=a=b.wav|"},
      {"sample=x.wav =5", "sample=x.wav =5|"},
      {"lokey = 60", ""},
      {"LoKey=60 LOOPSTART=100 polyphony_group=2 loopmode=x", "lokey=60|loop_start=100|group=2|loop_mode=x|"},
      {"< Region > <REGION>", "<region><region>"},
      {"<region sample=a.wav", "<region sample=a.wav>"},
      {"sample=", "sample=|"},
      {"sample=a.wav\tkey=60", "sample=a.wav|key=60|"},
      {"sample=a<b>.wav", "sample=a|<b>"},
      {"l\xC3\xB6key=1 word key=2", "key=2|"},
  };
  for (const Case& c : cases) {
    std::string got;
    // Tokens are flattened into one string so that a mismatch in order, count or kind shows up in
    // a single comparison.
    for (const SfzToken& t : sfz_tokenize(c.line))
      got += t.header ? "<" + t.name + ">" : t.name + "=" + t.value + "|";
    EXPECT_EQ(got, c.tokens) << c.line;
  }
  // A whole run of digits becomes one N, wherever it stands, so numbered variants of an opcode
  // share a name.
  EXPECT_EQ(opcode_family("amp_velcurve_64"), "amp_velcurve_N");
  EXPECT_EQ(opcode_family("locc1"), "loccN");
  EXPECT_EQ(opcode_family("lokey"), "lokey");
  EXPECT_EQ(opcode_family("12"), "N");
}

TEST(SfzHeaderWalk, InheritanceAndControl) {
  const SfzDocument doc = sfz_parse_text(
      "top=1\n<group> lokey=10 a=1\n<region> sample=a.wav lokey=20\n<region>\n<master> m=1\n<group> "
      "g=1\n<region>\n"
      "<master>\n<region>\n<curve> x=5\n<region>\n<global> volume=-6\n<group> volume=-3\n"
      "<control> default_path=Samples\\Piano\\ note_offset=+3 octave_offset=1\n<region> sample=b.wav\n"
      "<control> octave_offset=abc\n<region>\n<>\n<curve>\n",
      "/x");
  // An ASSERT, since the lines below index up to r[6]. The bare <region> headers count too, even
  // though they carry no opcodes of their own.
  ASSERT_EQ(doc.regions.size(), 7u);
  const auto& r = doc.regions;
  EXPECT_EQ(r[0].opcodes.at("lokey"), "20");
  EXPECT_EQ(r[0].opcodes.at("top"), "1");
  EXPECT_EQ(r[1].opcodes.at("a"), "1");
  // A new <master> clears the group's opcodes as well as the previous master's, and a new <global>
  // clears everything inherited, which is why "top" is gone from r[5]. The nearest level wins: the
  // group's volume of -3 beats the global -6.
  EXPECT_EQ(r[2].opcodes.count("a"), 0u);
  EXPECT_EQ(r[2].opcodes.at("m"), "1");
  EXPECT_EQ(r[2].opcodes.at("g"), "1");
  EXPECT_EQ(r[3].opcodes.count("m"), 0u);
  EXPECT_EQ(r[3].opcodes.count("g"), 0u);
  EXPECT_EQ(r[3].opcodes.at("top"), "1");
  EXPECT_EQ(r[4].opcodes.count("x"), 0u);
  // A <control> block affects only the regions after it; this region comes before the
  // default_path.
  EXPECT_EQ(r[4].path_prefix, "");
  EXPECT_EQ(r[5].opcodes.count("top"), 0u);
  EXPECT_EQ(r[5].opcodes.at("volume"), "-3");
  EXPECT_EQ(r[5].path_prefix, "Samples/Piano/");
  // 3 from note_offset plus 12 for one octave.
  EXPECT_EQ(r[5].note_offset, 15);
  EXPECT_EQ(r[6].note_offset, 3);  // the note offset stays; the unreadable octave offset is 0
  EXPECT_EQ(r[6].path_prefix, "Samples/Piano/");
  // The control map keeps the text as written; only path_prefix has its backslashes turned into
  // slashes.
  EXPECT_EQ(doc.control.at("default_path"), "Samples\\Piano\\");
  EXPECT_EQ(doc.skipped_headers.at("curve"), 2u);
  EXPECT_EQ(doc.skipped_headers.at(""), 1u);
  EXPECT_TRUE(sfz_parse_text("<group> sample=a.wav\n", "/x").regions.empty());
}

// Regions under a long <global> read every inherited opcode, yet the walk's memory follows the file, not
// regions x opcodes (a small downloaded file once asked for gigabytes).
TEST(SfzHeaderWalk, InheritedOpcodesCostMemoryInProportionToTheFile) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the sanitizers own the heap: no allocation count";
  constexpr int kGlobals = 200, kRegions = 2000;
  std::string globals = "<global>";
  for (int i = 0; i < kGlobals; ++i) globals += " xx_opcode" + std::to_string(i) + "=1";
  struct Case {
    const char* what;
    std::string each;  // written once per region
  } cases[] = {{"bare regions", "<region>"}, {"a group of its own for each region", "<group><region>"}};
  for (const Case& c : cases) {
    std::string text = globals + "\n";
    for (int i = 0; i < kRegions; ++i) text += c.each;
    text += "<region> xx_opcode3=2 lokey=5\n";
    // Tokenizing happens before counting starts, so only the walk's own allocations are measured.
    const std::vector<SfzToken> tokens = sfz_tokenize(text);
    SfzDocument doc;
    uint64_t bytes = 0;
    {
      const ScopedAllocCounting counting;
      const uint64_t before = alloc_counts_now().bytes;
      sfz_header_walk(tokens, doc);
      bytes = alloc_counts_now().bytes - before;
    }
    // For bare regions there are 2204 tokens, so the limit is about 1.1 MB. Copying 200 inherited
    // opcodes into each of 2001 regions would make some 400,000 entries, which could not fit at
    // under 3 bytes apiece.
    EXPECT_LT(bytes, 512 * tokens.size())
        << c.what << ": " << bytes << " bytes for " << tokens.size() << " tokens";
    ASSERT_EQ(doc.regions.size(), static_cast<size_t>(kRegions + 1)) << c.what;
    EXPECT_EQ(doc.regions.front().opcodes.size(), static_cast<size_t>(kGlobals)) << c.what;
    EXPECT_EQ(doc.regions.front().opcodes.at("xx_opcode3"), "1") << c.what;
    const auto& last = doc.regions.back().opcodes;
    // 201 and not 202: xx_opcode3 replaces the inherited entry, and only lokey is new.
    EXPECT_EQ(last.size(), static_cast<size_t>(kGlobals + 1)) << c.what;
    EXPECT_EQ(last.at("xx_opcode3"), "2") << c.what;
    EXPECT_EQ(last.at("lokey"), "5") << c.what;
    EXPECT_EQ(last.at("xx_opcode199"), "1") << c.what;
  }
}

TEST(ResolveSamplePath, CaseQuotesSeparatorsAndParents) {
  TempDir dir;
  write_text(dir.path() / "samples" / "piano" / "c4.wav", "x");
  write_text(dir.path() / "shared" / "a.wav", "x");
  write_text(dir.path() / "lib" / "b.wav", "x");
  struct Case {
    std::string text;
    std::optional<fs::path> found;
  } cases[] = {
      {"Samples\\Piano\\C4.WAV", dir.path() / "samples" / "piano" / "c4.wav"},
      {"  \"\"samples/piano/c4.wav\"\" ", dir.path() / "samples" / "piano" / "c4.wav"},
      {"  \"\" ", std::nullopt},
      {"../shared/a.wav", dir.path() / "shared" / "a.wav"},
      {"lib//B.wav", dir.path() / "lib" / "b.wav"},
      {(dir.path() / "shared" / "a.wav").string(), dir.path() / "shared" / "a.wav"},
      {"nothing.wav", std::nullopt},
  };
  for (const Case& c : cases) {
    // The row with ".." starts from the lib folder, so it has to climb out of its base to reach
    // shared; the others start at the top folder.
    auto got = resolve_sample_path(c.text.starts_with("..") ? dir.path() / "lib" : dir.path(), c.text);
    // Both sides are made canonical, so a result that still holds ".." or passes through a symlink
    // compares equal to the plain path.
    EXPECT_EQ(got ? std::optional<fs::path>(fs::weakly_canonical(*got)) : std::nullopt,
              c.found ? std::optional<fs::path>(fs::weakly_canonical(*c.found)) : std::nullopt)
        << c.text;
  }
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
// The size field counts the data only, without the pad byte: "abc" is written with size 3 but
// takes 4 bytes. A reader that ignores the padding would miss the smpl chunk behind it.
std::string chunk(const std::string& id, const std::string& data) {
  return id + le32(static_cast<uint32_t>(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}
std::string smpl(uint32_t unity, uint32_t loops, uint32_t start, uint32_t end, size_t size = 60) {
  // Built at 60 bytes or more, a 36-byte header plus one 24-byte loop record, so that each replace
  // is in range; the final resize cuts it. Size 36 therefore leaves a chunk that claims one loop
  // but has no record.
  std::string d(std::max<size_t>(size, 60), '\0');
  d.replace(12, 4, le32(unity));
  d.replace(28, 4, le32(loops));
  d.replace(44, 4, le32(start));
  d.replace(48, 4, le32(end));
  d.resize(size);
  return d;
}
std::string riff(const std::string& chunks) {
  return "RIFF" + le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

// The file's loop end is the last sample played, while the result's end is one past it: 100 to 199
// reads as 100 to 200. A loop whose start equals its end is dropped but the root stays; a root of
// 200 is outside the MIDI range and is dropped while the loop stays.
TEST(ReadWavSmpl, LoopAndRootFromTheFirstLoopRecord) {
  std::string many;
  // With 64 small chunks in front, the smpl chunk is not reached, which pins a bound on how far
  // the reader searches.
  for (int i = 0; i < 64; ++i) many += chunk("junk", "ab");
  struct Case {
    std::string bytes;
    std::optional<std::pair<uint64_t, uint64_t>> loop;
    std::optional<uint8_t> root;
  } cases[] = {
      {riff(chunk("fmt ", std::string(16, '\0')) + chunk("smpl", smpl(60, 1, 100, 199))),
       std::make_pair(100ull, 200ull), 60},
      {riff(chunk("smpl", smpl(60, 1, 100, 100))), std::nullopt, 60},
      {riff(chunk("smpl", smpl(200, 1, 1, 5))), std::make_pair(1ull, 6ull), std::nullopt},
      {riff(chunk("smpl", smpl(61, 1, 1, 5, 36))), std::nullopt, 61},
      {riff(chunk("odd ", "abc") + chunk("smpl", smpl(62, 1, 10, 20))), std::make_pair(10ull, 21ull), 62},
      {riff(chunk("smpl", smpl(63, 1, 10, 20, 5000))), std::make_pair(10ull, 21ull), 63},
      {riff(many + chunk("smpl", smpl(60, 1, 1, 5))), std::nullopt, std::nullopt},
      {"FORM" + le32(4) + "AIFF", std::nullopt, std::nullopt},
      {riff("smpl" + le32(60) + std::string(20, '\0')), std::nullopt, std::nullopt},
  };
  TempDir dir;
  int i = 0;
  for (const Case& c : cases) {
    // The same bytes go through the memory reader and the file reader, which must agree. Failures
    // print the row index because the bytes themselves are binary.
    const WavSmplInfo mem = read_wav_smpl_bytes(c.bytes);
    EXPECT_EQ(mem.loop, c.loop) << i;
    EXPECT_EQ(mem.root, c.root) << i;
    const fs::path file = dir.path() / (std::to_string(i) + ".wav");
    write_text(file, c.bytes);
    const WavSmplInfo disk = read_wav_smpl(file);
    EXPECT_EQ(disk.loop, c.loop) << i;
    EXPECT_EQ(disk.root, c.root) << i;
    ++i;
  }
}

}  // namespace
}  // namespace vq
