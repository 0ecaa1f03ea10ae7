// The fuzz targets' seed corpus (and every input a fuzzer once found to
// fail), replayed in every build: each target aborts on a broken
// invariant.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ax25_fuzz_targets.h"

namespace {

void replay(const char* dir, void (*target)(const uint8_t*, size_t)) {
  size_t files = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(KAVOT_FUZZ_CORPUS) / dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    SCOPED_TRACE(e.path().filename().string());
    target(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GT(files, 0u) << "no seeds in " << dir;
}

TEST(FuzzCorpus, KissDecoder) { replay("kiss_decoder", fuzz::kiss_decoder); }
TEST(FuzzCorpus, Ax25Frame) { replay("ax25_frame", fuzz::ax25_frame); }
TEST(FuzzCorpus, Ax25Link) { replay("ax25_link", fuzz::ax25_link); }

}  // namespace
