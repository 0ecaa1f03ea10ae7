// The bodies of the fuzz targets of the AX.25 and KISS codecs and the
// link. libFuzzer runs them through the *_fuzz.cpp mains (KAVOT_FUZZ=ON,
// clang); the host tests replay the seed corpus through them, so that
// every build exercises them. Each aborts on a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The KISS stream in pieces: frames come out whole, and what comes out
// encodes back to a stream that decodes to the same frames.
void kiss_decoder(const uint8_t* data, size_t n);
// One frame: refused or decoded, never read past its end; a decoded
// frame encodes to octets that decode to the same frame.
void ax25_frame(const uint8_t* data, size_t n);
// A script of peer frames, timer runs and user requests against one link:
// its state stays consistent and no deadline lies in the past.
void ax25_link(const uint8_t* data, size_t n);

}  // namespace fuzz
