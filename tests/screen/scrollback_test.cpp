// The history ring on its own: rows in, lines out by how far back they lie.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc/pc.h"
#include "screen/scrollback.h"
#include "support/program_fixture.h"

namespace {

// The store is a ring of 800 slots of 80 characters. write_pos is the byte offset of the slot to
// be written next, so line n lies n + 1 slots before it, counted around the end of the block.
class ScrollbackTest : public test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    scrollback_reset();
    ASSERT_NO_FATAL_FAILURE(allocate_scrollback());
    // Kept apart from scrollback.store because two tests clear that pointer, and TearDown still
    // has to free the memory.
    block = scrollback.store;
  }
  void TearDown() override {
    pc_farfree(block);
    scrollback_reset();
    MachineTest::TearDown();
  }

  // A screen row whose characters are `text` padded with dots, in an
  // attribute that must not reach the history.
  static std::string row_of(const std::string& text) {
    std::string cells;
    for (int c = 0; c < 80; ++c) {
      cells.push_back(c < static_cast<int>(text.size()) ? text[c] : '.');
      cells.push_back('\x1E');
    }
    return cells;
  }
  // Filled with dots to match row_of. Unused slots hold spaces, so a copied row cannot be mistaken
  // for an untouched one.
  static std::string padded(const std::string& text) {
    return text + std::string(80 - text.size(), '.');
  }
  static void add(const std::string& text) {
    const std::string cells = row_of(text);
    scrollback_add_row(reinterpret_cast<const uint8_t*>(cells.data()));
  }
  static std::string line(int n) {
    const uint8_t* p = scrollback_line(static_cast<int16_t>(n));
    return p == nullptr ? std::string("<null>") : std::string(reinterpret_cast<const char*>(p), 80);
  }
  // Reads the block directly, without scrollback_line, to show where a row was put. k runs from 0
  // to 799.
  static std::string slot(int k) {
    return std::string(reinterpret_cast<const char*>(scrollback.store) + 80 * k, 80);
  }

  uint8_t* block = nullptr;
};

TEST_F(ScrollbackTest, EmptyHistoryHasNoLines) {
  EXPECT_EQ(scrollback.line_count, 0);
  EXPECT_EQ(line(0), "<null>");
  EXPECT_EQ(line(-1), "<null>");
}

TEST_F(ScrollbackTest, KeepsTheCharactersOfARowWithoutItsAttributes) {
  add("hello");
  EXPECT_EQ(scrollback.line_count, 1);
  EXPECT_EQ(scrollback.write_pos, 80);
  EXPECT_EQ(line(0), padded("hello"));
  // The slot after the new line is still blank, so no more than 80 characters were written.
  EXPECT_EQ(slot(1), std::string(80, ' '));
}

TEST_F(ScrollbackTest, TenLinesCountBackFromTheNewest) {
  for (int i = 0; i < 10; ++i) add("row " + std::to_string(i));
  EXPECT_EQ(scrollback.line_count, 10);
  EXPECT_EQ(line(0), padded("row 9"));
  EXPECT_EQ(line(9), padded("row 0"));
  // With 10 lines stored the valid numbers are 0 to 9; either side of that range gives null.
  EXPECT_EQ(line(10), "<null>");
  EXPECT_EQ(line(-1), "<null>");
}

TEST_F(ScrollbackTest, FullRingWrapsAndOverwritesTheOldest) {
  // 800 rows of 80 bytes fill the 64000 bytes exactly. write_pos is back at 0, as in an empty
  // ring, and only line_count tells the two apart.
  for (int i = 0; i < 800; ++i) add("row " + std::to_string(i));
  EXPECT_EQ(scrollback.write_pos, 0);
  EXPECT_EQ(scrollback.line_count, 800);
  EXPECT_EQ(line(0), padded("row 799"));
  EXPECT_EQ(line(799), padded("row 0"));
  EXPECT_EQ(line(800), "<null>");
  EXPECT_EQ(line(-1), "<null>");

  // Row 801 in order goes into slot 0 over "row 0". The count stays at 800 and "row 1" becomes the
  // oldest line.
  add("row 800");
  EXPECT_EQ(slot(0), padded("row 800"));
  EXPECT_EQ(scrollback.write_pos, 80);
  EXPECT_EQ(scrollback.line_count, 800);
  EXPECT_EQ(line(0), padded("row 800"));
  EXPECT_EQ(line(1), padded("row 799"));
  EXPECT_EQ(line(799), padded("row 1"));
}

TEST_F(ScrollbackTest, LinesAcrossTheWrapPointComeFromTheEndOfTheBlock) {
  for (int i = 0; i < 803; ++i) add("row " + std::to_string(i));
  EXPECT_EQ(scrollback.write_pos, 240);
  EXPECT_EQ(line(2), padded("row 800"));  // slot 0
  EXPECT_EQ(line(3), padded("row 799"));  // slot 799
  EXPECT_EQ(line(799), padded("row 3"));  // slot 3, the oldest
}

TEST_F(ScrollbackTest, WithoutAStoreNothingIsKept) {
  // With no block to write to, neither the position nor the count may move, or later reads would
  // expect lines that were never stored.
  scrollback.store = nullptr;
  add("lost");
  EXPECT_EQ(scrollback.line_count, 0);
  EXPECT_EQ(scrollback.write_pos, 0);
  EXPECT_EQ(line(0), "<null>");
}

TEST_F(ScrollbackTest, ResetForgetsTheStore) {
  add("x");
  scrollback_reset();
  EXPECT_EQ(scrollback.store, nullptr);
  EXPECT_EQ(scrollback.write_pos, 0);
  EXPECT_EQ(scrollback.line_count, 0);
}

}  // namespace
