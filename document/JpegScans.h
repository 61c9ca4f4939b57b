#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

// The scans of a progressive JPEG read to their end without decoding a picture: libjpeg keeps 64
// two-byte coefficients per block of the whole picture while it reads them (36 MB for a
// 12-megapixel photo, 300 MB for 100 megapixels). To tell whether every scan's data is there and
// decodes, what a block had from earlier scans matters only as which of its coefficients are not
// zero: 8 bytes a block. Only the plain case gets an answer here (Huffman coding, at most four
// components, the tables and restart intervals it meets between scans); anything else, and any
// doubt, is left to libjpeg.
class JpegScans
{
public:
    // True when every scan of the picture whose header (up to its first scan) cinfo has read from
    // data decodes to its end, as libjpeg would decode it without a warning. False means "ask
    // libjpeg": the data may be damaged, or of a kind not read here.
    static bool progressiveWhole(const jpeg_decompress_struct& cinfo, const unsigned char* data, size_t length);
};
