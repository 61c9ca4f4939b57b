#include "JpegScans.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kLookBits = 11;
// 8 MB of masks: a photo of about 40 megapixels in halved colour.
constexpr size_t kKeptBlocks = size_t(1) << 20;

// A Huffman table as libjpeg derives it (jpeg_make_d_derived_tbl), with an 11-bit look-ahead
// (refinement scans of a detailed photo use many codes longer than 9 bits).
struct Huffman
{
    bool defined = false;
    uint8_t bits[17] = {};
    uint8_t values[256] = {};
    int32_t maxcode[17] = {};
    int32_t valoffset[17] = {};
    uint16_t look[1 << kLookBits] = {}; // length << 8 | symbol; 0 when the code is longer
};

bool derive(Huffman& t, bool dc)
{
    if (!t.defined)
        return false;
    uint8_t size[257];
    int32_t code[257];
    int p = 0;
    for (int l = 1; l <= 16; ++l) {
        if (p + t.bits[l] > 256)
            return false;
        for (int i = 0; i < t.bits[l]; ++i)
            size[p++] = uint8_t(l);
    }
    size[p] = 0;
    const int symbols = p;
    int32_t next = 0;
    int si = size[0];
    p = 0;
    while (size[p]) {
        while (size[p] == si)
            code[p++] = next++;
        // libjpeg refuses a table that uses up every code of a length.
        if (next >= (int32_t(1) << si))
            return false;
        next <<= 1;
        ++si;
    }
    p = 0;
    for (int l = 1; l <= 16; ++l) {
        if (t.bits[l]) {
            t.valoffset[l] = p - code[p];
            p += t.bits[l];
            t.maxcode[l] = code[p - 1];
        } else {
            t.maxcode[l] = -1;
        }
    }
    std::memset(t.look, 0, sizeof t.look);
    p = 0;
    for (int l = 1; l <= kLookBits; ++l) {
        for (int i = 0; i < t.bits[l]; ++i, ++p) {
            const int first = code[p] << (kLookBits - l);
            for (int j = 0; j < (1 << (kLookBits - l)); ++j)
                t.look[first + j] = uint16_t(l << 8 | t.values[p]);
        }
    }
    if (dc) {
        for (int i = 0; i < symbols; ++i)
            if (t.values[i] > 15)
                return false;
    }
    return true;
}

// Entropy-coded data: bytes with 0xFF 0x00 standing for 0xFF, ended by a marker. Bits are taken
// from a 64-bit buffer topped up to more than 56 bits, so a code and the bits that follow it (31
// at most) need one test for a refill. Past the data's end the buffer is topped up with zero bits
// (as libjpeg makes up missing data) and those are counted: a block whose reading took any of them
// read past the end, which libjpeg warns of.
struct Bits
{
    const uint8_t* p;
    const uint8_t* end;
    uint64_t buffer = 0;
    int count = 0;
    int padded = 0; // how many of the last bits of the buffer were made up
    int marker = 0; // the marker that ended the data, once met; -1 the end of the file

    void fill()
    {
        while (count <= 56) {
            if (marker != 0) {
                buffer <<= 8;
                count += 8;
                padded += 8;
                continue;
            }
            // Eight bytes without a 0xFF among them are taken as they are.
            if (end - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                word = __builtin_bswap64(word);
#endif
                if (!((~word - 0x0101010101010101ULL) & word & 0x8080808080808080ULL)) {
                    const int take = (64 - count) >> 3;
                    buffer = take == 8 ? word : (buffer << (8 * take) | word >> (64 - 8 * take));
                    p += take;
                    count += 8 * take;
                    continue;
                }
            }
            if (p >= end) {
                marker = -1;
                continue;
            }
            unsigned c = *p++;
            if (c == 0xFF) {
                do {
                    if (p >= end) {
                        marker = -1;
                        break;
                    }
                    c = *p++;
                } while (c == 0xFF);
                if (marker)
                    continue;
                if (c != 0) {
                    marker = int(c);
                    continue;
                }
                c = 0xFF;
            }
            buffer = buffer << 8 | c;
            count += 8;
        }
    }
    // At least 32 bits to look at: a code and the bits that follow it.
    void ensure()
    {
        if (count < 32)
            fill();
    }
    uint32_t peek(int n) const
    {
        return uint32_t(buffer >> (count - n)) & ((uint32_t(1) << n) - 1);
    }
    uint32_t take(int n)
    {
        const uint32_t value = peek(n);
        count -= n;
        return value;
    }
    // Passes over n bits (at most 64), as many as there are.
    void skip(int n)
    {
        if (n <= count) {
            count -= n;
            return;
        }
        while (n > 0) {
            ensure();
            const int step = n < 32 ? n : 32;
            count -= step;
            n -= step;
        }
    }
    // False once a bit past the end of the data was taken.
    bool whole() const
    {
        return count >= padded;
    }
    // The next code's symbol, or -1 for bits that are no code. After ensure().
    int decode(const Huffman& t)
    {
        const uint32_t look = peek(16);
        const uint16_t entry = t.look[look >> (16 - kLookBits)];
        if (entry) {
            count -= entry >> 8;
            return entry & 0xFF;
        }
        for (int l = kLookBits + 1; l <= 16; ++l) {
            const int32_t code = int32_t(look >> (16 - l));
            if (code <= t.maxcode[l]) {
                count -= l;
                return t.values[(code + t.valoffset[l]) & 0xFF];
            }
        }
        return -1;
    }
    void reset()
    {
        buffer = 0;
        count = 0;
        padded = 0;
    }
};

// Bits of a block's mask counted and found in plain operations, without branches: the build
// targets processors without popcount or bit-deposit instructions, and a loop over the bits
// mispredicts on every block.
inline uint64_t bytesOnes(uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
}

inline int ones(uint64_t x)
{
    return int((bytesOnes(x) * 0x0101010101010101ULL) >> 56);
}

// Where the n-th set bit of each byte value lies.
struct ByteSelect
{
    uint8_t at[256][8];
    ByteSelect()
    {
        std::memset(at, 0, sizeof at);
        for (int v = 0; v < 256; ++v) {
            int n = 0;
            for (int b = 0; b < 8; ++b) {
                if (v & (1 << b))
                    at[v][n++] = uint8_t(b);
            }
        }
    }
};
const ByteSelect byteSelect;

// For each byte value and n up to 15, where its set bit n lies, or 8 when it has no more than n:
// most runs end within eight coefficients, found with one look-up.
struct NearSelect
{
    uint8_t at[256][16];
    NearSelect()
    {
        for (int v = 0; v < 256; ++v) {
            for (int n = 0; n < 16; ++n)
                at[v][n] = 8;
            int n = 0;
            for (int b = 0; b < 8; ++b) {
                if (v & (1 << b))
                    at[v][n++] = uint8_t(b);
            }
        }
    }
};
const NearSelect nearSelect;

// The position of set bit n (from 0, lowest first) of x, or 64 when x has no more than n.
inline int nthOne(uint64_t x, int n)
{
    // Byte i of upTo: the set bits of bytes 0..i.
    const uint64_t upTo = bytesOnes(x) * 0x0101010101010101ULL;
    if (int(upTo >> 56) <= n)
        return 64;
    const uint64_t past = ((upTo | 0x8080808080808080ULL) - uint64_t(n + 1) * 0x0101010101010101ULL) & 0x8080808080808080ULL;
    const int byte = __builtin_ctzll(past) >> 3;
    const int before = int(((upTo << 8) >> (8 * byte)) & 0xFF);
    return 8 * byte + byteSelect.at[(x >> (8 * byte)) & 0xFF][n - before];
}

// The coefficients from..to (zig-zag order, 0 <= to, from <= 63) of a block, as bits of a mask:
// none when to < from.
inline uint64_t band(int from, int to)
{
    return (~uint64_t(0) << from) & (~uint64_t(0) >> (63 - to));
}

struct Component
{
    int id = 0;
    int h = 1, v = 1;
    int across = 0, down = 0; // blocks
    uint64_t* nonzero = nullptr; // per block, which coefficients (zig-zag order) are not zero
    int coefBits[64];
};

struct Scan
{
    int count = 0;
    int index[4] = {};
    int dcTable[4] = {}, acTable[4] = {};
    int ss = 0, se = 0, ah = 0, al = 0;
};

class Reader
{
public:
    Reader(const jpeg_decompress_struct& header, const uint8_t* bytes, size_t length)
        : cinfo(header)
        , data(bytes)
        , end(bytes + length)
    {
    }

    bool run();

private:
    bool setUp();
    bool checkScan(const Scan& scan);
    bool readScan(const Scan& scan, const uint8_t* from, const uint8_t** after);
    bool restart(Bits& bits, int* next);
    bool dcFirst(Bits& bits, const Huffman& table, int64_t* last);
    bool acFirst(Bits& bits, const Huffman& table, uint64_t* nonzero, uint32_t* eobrun);
    bool acRefine(Bits& bits, const Huffman& table, uint64_t* nonzero, uint32_t* eobrun);
    bool nextMarker(const uint8_t** at, int* marker);
    bool readTables(const uint8_t* segment, int length);
    bool readSos(const uint8_t* segment, int length, Scan* scan);

    const jpeg_decompress_struct& cinfo;
    const uint8_t* data;
    const uint8_t* end;
    Component comps[4];
    int compCount = 0;
    // Blocks of each component, and the masks of a picture too large for the kept buffer.
    size_t blocks[4] = {};
    std::vector<uint64_t> own;
    Huffman dc[4], ac[4];
    int mcusAcross = 0, mcusDown = 0;
    int currentSs = 0, currentSe = 0; // the band of the scan being read
};

bool Reader::setUp()
{
    if (!cinfo.progressive_mode || cinfo.arith_code || cinfo.num_components < 1 || cinfo.num_components > 4
        || cinfo.data_precision != 8)
        return false;
    compCount = cinfo.num_components;
    for (int c = 0; c < compCount; ++c) {
        const jpeg_component_info& info = cinfo.comp_info[c];
        Component& comp = comps[c];
        comp.id = info.component_id;
        comp.h = info.h_samp_factor;
        comp.v = info.v_samp_factor;
        if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4)
            return false;
        comp.across = int(info.width_in_blocks);
        comp.down = int(info.height_in_blocks);
        if (comp.across < 1 || comp.down < 1)
            return false;
        blocks[c] = size_t(comp.across) * size_t(comp.down);
        for (int& b : comp.coefBits)
            b = -1;
    }
    // The masks live in one buffer that the thread keeps for its next check, as long as it is
    // no larger than a photo of a few tens of megapixels needs: fresh memory for every photo
    // costs more in page faults than clearing it does.
    size_t total = 0;
    for (int c = 0; c < compCount; ++c)
        total += blocks[c];
    thread_local std::vector<uint64_t> kept;
    std::vector<uint64_t>& masks = total <= kKeptBlocks ? kept : own;
    masks.assign(total, 0);
    uint64_t* at = masks.data();
    for (int c = 0; c < compCount; ++c) {
        comps[c].nonzero = at;
        at += blocks[c];
    }
    const int mh = cinfo.max_h_samp_factor * DCTSIZE, mv = cinfo.max_v_samp_factor * DCTSIZE;
    mcusAcross = int((cinfo.image_width + JDIMENSION(mh) - 1) / JDIMENSION(mh));
    mcusDown = int((cinfo.image_height + JDIMENSION(mv) - 1) / JDIMENSION(mv));
    for (int t = 0; t < 4; ++t) {
        if (const JHUFF_TBL* table = cinfo.dc_huff_tbl_ptrs[t]) {
            dc[t].defined = true;
            std::memcpy(dc[t].bits, table->bits, sizeof dc[t].bits);
            std::memcpy(dc[t].values, table->huffval, sizeof dc[t].values);
        }
        if (const JHUFF_TBL* table = cinfo.ac_huff_tbl_ptrs[t]) {
            ac[t].defined = true;
            std::memcpy(ac[t].bits, table->bits, sizeof ac[t].bits);
            std::memcpy(ac[t].values, table->huffval, sizeof ac[t].values);
        }
    }
    return true;
}

// The scan's parameters as libjpeg's progressive decoder tests them; a bad or bogus progression
// is left to libjpeg.
bool Reader::checkScan(const Scan& scan)
{
    const bool dcBand = scan.ss == 0;
    if (dcBand ? scan.se != 0 : (scan.ss > scan.se || scan.se >= DCTSIZE2 || scan.count != 1))
        return false;
    if ((scan.ah != 0 && scan.al != scan.ah - 1) || scan.al > 13)
        return false;
    for (int i = 0; i < scan.count; ++i) {
        // libjpeg takes each component's quantization table when its first scan begins.
        const int quant = cinfo.comp_info[scan.index[i]].quant_tbl_no;
        if (quant < 0 || quant >= NUM_QUANT_TBLS || !cinfo.quant_tbl_ptrs[quant])
            return false;
        Component& comp = comps[scan.index[i]];
        if (!dcBand && comp.coefBits[0] < 0)
            return false;
        for (int k = scan.ss; k <= scan.se; ++k) {
            const int expected = comp.coefBits[k] < 0 ? 0 : comp.coefBits[k];
            if (scan.ah != expected)
                return false;
            comp.coefBits[k] = scan.al;
        }
    }
    return true;
}

bool Reader::nextMarker(const uint8_t** at, int* marker)
{
    const uint8_t* p = *at;
    for (;;) {
        while (p < end && *p != 0xFF)
            ++p;
        while (p < end && *p == 0xFF)
            ++p;
        if (p >= end)
            return false;
        if (*p++ != 0) {
            *marker = p[-1];
            *at = p;
            return true;
        }
    }
}

bool Reader::restart(Bits& bits, int* next)
{
    bits.reset();
    if (bits.marker == 0) {
        const uint8_t* p = bits.p;
        int marker = 0;
        if (!nextMarker(&p, &marker))
            return false;
        bits.p = p;
        bits.marker = marker;
    }
    if (bits.marker != int(JPEG_RST0) + *next)
        return false;
    bits.marker = 0;
    *next = (*next + 1) & 7;
    return true;
}

// libjpeg stops at a DC value past the range of an int.
bool Reader::dcFirst(Bits& bits, const Huffman& table, int64_t* last)
{
    bits.ensure();
    const int s = bits.decode(table);
    if (s <= 0)
        return s == 0;
    const uint32_t r = bits.take(s);
    const int64_t diff = r < (uint32_t(1) << (s - 1)) ? int64_t(r) - (int64_t(1) << s) + 1 : int64_t(r);
    *last += diff;
    return *last >= INT32_MIN && *last <= INT32_MAX;
}

bool Reader::acFirst(Bits& bits, const Huffman& table, uint64_t* nonzero, uint32_t* eobrun)
{
    if (*eobrun > 0) {
        --*eobrun;
        return true;
    }
    uint64_t found = 0;
    for (int k = currentSs; k <= currentSe; ++k) {
        bits.ensure();
        const int symbol = bits.decode(table);
        if (symbol < 0)
            return false;
        const int r = symbol >> 4, s = symbol & 15;
        if (s) {
            k += r;
            bits.count -= s;
            found |= uint64_t(1) << (k > 63 ? 63 : k);
        } else if (r == 15) {
            k += 15;
        } else {
            *eobrun = (uint32_t(1) << r) - 1 + (r ? bits.take(r) : 0);
            break;
        }
    }
    *nonzero |= found;
    return true;
}

// A refinement scan: one more bit of each coefficient already not zero, and the ones that become
// not zero (always by one step of the new bit), in libjpeg's order of reading. A run of zeros
// passes over the coefficients already not zero, each with its bit: where the run ends, and how
// many bits it passes, are counted on the block's mask rather than walked.
bool Reader::acRefine(Bits& bits, const Huffman& table, uint64_t* nonzero, uint32_t* eobrun)
{
    uint64_t mask = *nonzero;
    int k = currentSs;
    if (*eobrun == 0) {
        for (; k <= currentSe; ++k) {
            bits.ensure();
            const int symbol = bits.decode(table);
            if (symbol < 0)
                return false;
            const int r = symbol >> 4, s = symbol & 15;
            if (s) {
                // libjpeg warns of a bad code here.
                if (s != 1)
                    return false;
                bits.count -= 1;
            } else if (r != 15) {
                *eobrun = (uint32_t(1) << r) + (r ? bits.take(r) : 0);
                break;
            }
            // The run ends at the (r + 1)th zero coefficient from k on, or past the band; what lies
            // between is r zeros (or all there are) and the coefficients with a bit each.
            const uint64_t zeros = ~mask & band(k, currentSe);
            const int near = nearSelect.at[(zeros >> k) & 0xFF][r];
            int stop;
            if (near < 8) {
                stop = k + near;
                bits.skip(near - r);
            } else {
                const int zero = nthOne(zeros, r);
                stop = zero < 64 ? zero : currentSe + 1;
                bits.skip(stop - k - std::min(r, ones(zeros)));
            }
            k = stop;
            if (s)
                mask |= uint64_t(1) << (k > 63 ? 63 : k);
        }
    }
    if (*eobrun > 0) {
        bits.skip(ones(mask & band(k, currentSe)));
        --*eobrun;
    }
    *nonzero = mask;
    return true;
}

// A DHT segment between scans, read as libjpeg reads it.
bool Reader::readTables(const uint8_t* p, int length)
{
    while (length > 16) {
        const int index = p[0];
        if ((index & 0x0F) >= 4 || (index & 0xE0))
            return false;
        Huffman& table = (index & 0x10) ? ac[index & 0x0F] : dc[index & 0x0F];
        int count = 0;
        table.bits[0] = 0;
        for (int l = 1; l <= 16; ++l) {
            table.bits[l] = p[l];
            count += p[l];
        }
        length -= 17;
        p += 17;
        if (count > 256 || count > length)
            return false;
        std::memset(table.values, 0, sizeof table.values);
        std::memcpy(table.values, p, size_t(count));
        table.defined = true;
        length -= count;
        p += count;
    }
    return length == 0;
}

bool Reader::readSos(const uint8_t* p, int length, Scan* scan)
{
    const int n = length >= 1 ? p[0] : 0;
    if (n < 1 || n > 4 || length != 4 + 2 * n)
        return false;
    scan->count = n;
    bool used[4] = {};
    for (int i = 0; i < n; ++i) {
        const int id = p[1 + 2 * i], tables = p[2 + 2 * i];
        int found = -1;
        for (int c = 0; c < compCount; ++c)
            if (comps[c].id == id)
                found = c;
        // An unknown or repeated component is left to libjpeg.
        if (found < 0 || used[found])
            return false;
        used[found] = true;
        scan->index[i] = found;
        scan->dcTable[i] = tables >> 4;
        scan->acTable[i] = tables & 15;
        if (scan->dcTable[i] >= 4 || scan->acTable[i] >= 4)
            return false;
    }
    scan->ss = p[1 + 2 * n];
    scan->se = p[2 + 2 * n];
    scan->ah = p[3 + 2 * n] >> 4;
    scan->al = p[3 + 2 * n] & 15;
    return true;
}

// Reads one scan's data from from to its last block; after is where the data ended (past the
// marker that ended it, when the reading met one).
bool Reader::readScan(const Scan& scan, const uint8_t* from, const uint8_t** after)
{
    if (!checkScan(scan))
        return false;
    const bool dcBand = scan.ss == 0, first = scan.ah == 0;
    Huffman tables[4];
    for (int i = 0; i < scan.count; ++i) {
        if (dcBand && first) {
            tables[i] = dc[scan.dcTable[i]];
            if (!derive(tables[i], true))
                return false;
        } else if (!dcBand) {
            tables[i] = ac[scan.acTable[i]];
            if (!derive(tables[i], false))
                return false;
        }
    }
    currentSs = scan.ss;
    currentSe = scan.se;
    Bits bits { from, end };
    const unsigned interval = cinfo.restart_interval;
    unsigned toGo = interval;
    int nextRestart = 0;
    uint32_t eobrun = 0;
    int64_t lastDc[4] = {};
    if (scan.count == 1) {
        Component& comp = comps[scan.index[0]];
        for (int y = 0; y < comp.down; ++y) {
            for (int x = 0; x < comp.across; ++x) {
                if (interval) {
                    if (toGo == 0) {
                        if (!restart(bits, &nextRestart))
                            return false;
                        eobrun = 0;
                        lastDc[0] = 0;
                        toGo = interval;
                    }
                    --toGo;
                }
                uint64_t& nonzero = comp.nonzero[size_t(y) * size_t(comp.across) + size_t(x)];
                bool ok;
                if (dcBand) {
                    ok = !first || dcFirst(bits, tables[0], &lastDc[0]);
                    if (!first)
                        bits.skip(1);
                } else {
                    ok = first ? acFirst(bits, tables[0], &nonzero, &eobrun)
                               : acRefine(bits, tables[0], &nonzero, &eobrun);
                }
                if (!ok || !bits.whole())
                    return false;
            }
        }
    } else {
        int inMcu = 0;
        for (int i = 0; i < scan.count; ++i)
            inMcu += comps[scan.index[i]].h * comps[scan.index[i]].v;
        if (inMcu > D_MAX_BLOCKS_IN_MCU)
            return false;
        const long long mcus = (long long)mcusAcross * mcusDown;
        for (long long m = 0; m < mcus; ++m) {
            if (interval) {
                if (toGo == 0) {
                    if (!restart(bits, &nextRestart))
                        return false;
                    std::memset(lastDc, 0, sizeof lastDc);
                    toGo = interval;
                }
                --toGo;
            }
            for (int i = 0; i < scan.count; ++i) {
                const Component& comp = comps[scan.index[i]];
                for (int b = comp.h * comp.v; b > 0; --b) {
                    if (first) {
                        if (!dcFirst(bits, tables[i], &lastDc[i]))
                            return false;
                    } else {
                        bits.skip(1);
                    }
                }
            }
            if (!bits.whole())
                return false;
        }
    }
    // The marker that ended the data, when the reading met it, is read again from its 0xFF; data
    // that ran to the end of the file would have had libjpeg warn.
    *after = bits.marker > 0 ? bits.p - 2 : bits.p;
    return bits.marker >= 0;
}

bool Reader::run()
{
    if (!setUp() || !cinfo.src)
        return false;
    const uint8_t* at = cinfo.src->next_input_byte;
    if (at < data || at > end)
        return false;
    Scan scan;
    scan.count = cinfo.comps_in_scan;
    if (scan.count < 1 || scan.count > 4)
        return false;
    for (int i = 0; i < scan.count; ++i) {
        const jpeg_component_info* info = cinfo.cur_comp_info[i];
        if (!info || info < cinfo.comp_info || info >= cinfo.comp_info + compCount)
            return false;
        scan.index[i] = int(info - cinfo.comp_info);
        scan.dcTable[i] = info->dc_tbl_no;
        scan.acTable[i] = info->ac_tbl_no;
        if (scan.dcTable[i] < 0 || scan.dcTable[i] >= 4 || scan.acTable[i] < 0 || scan.acTable[i] >= 4)
            return false;
    }
    scan.ss = cinfo.Ss;
    scan.se = cinfo.Se;
    scan.ah = cinfo.Ah;
    scan.al = cinfo.Al;
    for (;;) {
        if (!readScan(scan, at, &at))
            return false;
        // The markers up to the next scan or the end: tables, comments and application data are
        // read or passed over, restart markers are passed over as libjpeg does; anything else is
        // left to libjpeg.
        for (;;) {
            int marker = 0;
            if (!nextMarker(&at, &marker))
                return false;
            if (marker == JPEG_EOI)
                return true;
            if (marker >= int(JPEG_RST0) && marker <= int(JPEG_RST0) + 7)
                continue;
            if (end - at < 2)
                return false;
            const int length = (at[0] << 8 | at[1]) - 2;
            if (length < 0 || end - at - 2 < length)
                return false;
            const uint8_t* segment = at + 2;
            at = segment + length;
            if (marker == 0xC4) {
                if (!readTables(segment, length))
                    return false;
            } else if (marker == 0xDA) {
                if (!readSos(segment, length, &scan))
                    return false;
                break;
            } else if (!(marker == JPEG_COM || (marker >= int(JPEG_APP0) && marker <= int(JPEG_APP0) + 15))) {
                return false;
            }
        }
    }
}

} // namespace

bool JpegScans::progressiveWhole(const jpeg_decompress_struct& cinfo, const unsigned char* data, size_t length)
{
    Reader reader(cinfo, data, length);
    return reader.run();
}
