// The oracle of the stream reader (link/stream.h), shared by its differential test and its fuzz
// target.
//
// ReferenceCut: the reader's rule written out plainly over a whole byte string that has ended,
// with nothing of pieces, waiting or queues. The reader, fed the same bytes in pieces of any
// size and released at the end (the STOP), must give exactly the same frames, stamps and counts.
//
// StreamScript: a stream built from good frames (00 AA 00 05 and any 32 bytes: zeros and 0x00AA
// words included), stray bytes and frames cut short, with a STOP at any byte, and the truth of
// it: the good frames that arrived whole before the STOP, in order, and the exact malformed
// count. Where the bytes can be read two ways (ReadsOneWay() false) no reader can know the
// truth; these are:
//   1. a cut frame of k bytes followed by a good frame that holds 00 AA 00 05 at offset 36-k:
//      the same bytes as a good frame followed by a cut one;
//   2. a good frame that holds 00 AA 00 05 inside (a reading of 170 followed by one of 5) and
//      is not followed by the start of a data frame: the same bytes as a cut frame followed by
//      a good frame;
//   3. a STOP inside the good frame after a cut frame: a cut frame and part of a good one read
//      as a part of one frame, or as a whole one.
// The scripts the fuzz target and the test build avoid the first by construction (and stray
// bytes hold no 00, cut frames no 00 AA after their header) and report the rest through
// ReadsOneWay().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace stream_oracle {

constexpr size_t Frame = 36;

struct CutResult {
    std::vector<size_t> frameAt;           // where each frame begins in the bytes
    std::vector<uint32_t> malformedBefore; // the malformed count just before each frame
    std::vector<uint64_t> skippedBefore;   // the skipped bytes just before each frame
    uint32_t malformed = 0;
    uint64_t skipped = 0;
    size_t unfinished = 0; // bytes left at the end: neither frame nor malformed
};

inline CutResult ReferenceCut(const std::vector<uint8_t> &d)
{
    const size_t n = d.size();
    const auto header = [&](size_t x) { return x + 1 < n && d[x] == 0x00 && d[x + 1] == 0xAA; };
    const auto dataStart = [&](size_t x) {
        return x + 3 < n && d[x] == 0x00 && d[x + 1] == 0xAA && d[x + 2] == 0x00 &&
               d[x + 3] == 0x05;
    };
    CutResult r;
    bool inRun = false; // inside a run of skipped bytes (one malformed frame)
    size_t i = 0;
    for (;;) {
        size_t h = i;
        while (h < n && !header(h))
            ++h;
        // A last byte 00 may begin a header that never came: it is left, not skipped.
        const size_t skipEnd = h == n && n > i && d[n - 1] == 0x00 ? n - 1 : h;
        if (skipEnd > i) {
            if (!inRun)
                ++r.malformed;
            inRun = true;
            r.skipped += skipEnd - i;
        }
        if (h == n || n - h < Frame) {
            r.unfinished = n - skipEnd;
            return r;
        }
        size_t inner = 0;
        for (size_t q = h + 1; q < h + Frame && inner == 0; ++q)
            if (dataStart(q))
                inner = q;
        const bool whole = inner == 0 || h + Frame == n || dataStart(h + Frame);
        inRun = false;
        if (!whole) {
            ++r.malformed;
            r.skipped += inner - h;
            i = inner;
            continue;
        }
        r.frameAt.push_back(h);
        r.malformedBefore.push_back(r.malformed);
        r.skippedBefore.push_back(r.skipped);
        i = h + Frame;
    }
}

class StreamScript {
public:
    enum Kind { Good, Cut, Stray };
    struct Item {
        Kind kind;
        size_t at;
        size_t size;
    };

    // A good frame: 00 AA 00 05 and 32 bytes as given (missing ones 0x00).
    void good(const std::vector<uint8_t> &payload)
    {
        std::vector<uint8_t> f(Frame, 0x00);
        f[1] = 0xAA;
        f[3] = 0x05;
        std::copy_n(payload.begin(), std::min(payload.size(), Frame - 4), f.begin() + 4);
        if (!items_.empty() && items_.back().kind == Cut) {
            // (1): no data frame begins where the cut frame's 36 bytes end.
            const size_t k = items_.back().size;
            if (36 - k + 3 < Frame && f[36 - k] == 0x00 && f[37 - k] == 0xAA && f[38 - k] == 0x00 &&
                f[39 - k] == 0x05)
                f[39 - k] = 0x06;
        }
        add(Good, f);
    }
    // A data frame cut short to `size` bytes (2..35): 00 AA 00 05 as far as it goes and the
    // payload's first bytes, no 00 AA among them; the good frame `next` always follows it.
    void cut(size_t size, const std::vector<uint8_t> &payload, const std::vector<uint8_t> &next)
    {
        size = std::clamp<size_t>(size, 2, Frame - 1);
        std::vector<uint8_t> c(size, 0x00);
        c[1] = 0xAA;
        if (size > 3)
            c[3] = 0x05;
        for (size_t i = 4; i < size; ++i) {
            c[i] = i - 4 < payload.size() ? payload[i - 4] : 0x00;
            if (c[i] == 0xAA && c[i - 1] == 0x00)
                c[i] = 0xAB;
        }
        add(Cut, c);
        good(next);
    }
    // Stray bytes: none of them 00, the first not AA (no header inside, none across the edges).
    void stray(const std::vector<uint8_t> &bytes)
    {
        if (bytes.empty())
            return;
        std::vector<uint8_t> s = bytes;
        for (uint8_t &b : s)
            b = b == 0x00 ? 0x01 : b;
        if (s[0] == 0xAA)
            s[0] = 0xAB;
        if (!items_.empty() && items_.back().kind == Stray) {
            // Two runs side by side are one.
            bytes_.insert(bytes_.end(), s.begin(), s.end());
            items_.back().size += s.size();
            return;
        }
        add(Stray, s);
    }

    const std::vector<uint8_t> &bytes() const { return bytes_; }
    const std::vector<Item> &items() const { return items_; }

    // The truth for the bytes before `stop`.
    struct Truth {
        std::vector<size_t> frameAt;
        uint32_t malformed = 0;
        std::vector<uint32_t> malformedBefore;
    };
    Truth truth(size_t stop) const
    {
        Truth t;
        for (size_t k = 0; k < items_.size(); ++k) {
            const Item &it = items_[k];
            if (it.at >= stop)
                break;
            const size_t end = it.at + it.size;
            switch (it.kind) {
            case Good:
                if (end <= stop) {
                    t.frameAt.push_back(it.at);
                    t.malformedBefore.push_back(t.malformed);
                }
                break;
            case Cut:
                // Counted once the frame after it is whole; before that it is unfinished.
                if (k + 1 < items_.size() && items_[k + 1].at + items_[k + 1].size <= stop)
                    ++t.malformed;
                break;
            case Stray:
                ++t.malformed;
                break;
            }
        }
        return t;
    }

    // False where the bytes before `stop` can be read two ways (the cases above).
    bool ReadsOneWay(size_t stop) const
    {
        const size_t n = std::min(stop, bytes_.size());
        const auto dataStart = [&](size_t x) {
            return x + 3 < n && bytes_[x] == 0x00 && bytes_[x + 1] == 0xAA &&
                   bytes_[x + 2] == 0x00 && bytes_[x + 3] == 0x05;
        };
        for (size_t k = 0; k < items_.size(); ++k) {
            const Item &it = items_[k];
            if (it.at >= n)
                break;
            const Item *next = k + 1 < items_.size() ? &items_[k + 1] : nullptr;
            if (it.kind == Cut) {
                if (!next || next->kind != Good)
                    return false;
                if (n > next->at && n < next->at + Frame) // (3)
                    return false;
                if (n >= next->at + Frame && dataStart(it.at + Frame)) // (1)
                    return false;
            } else if (it.kind == Good && it.at + Frame <= n) {
                bool inside = false;
                for (size_t q = it.at + 1; q < it.at + Frame; ++q)
                    inside |= dataStart(q);
                if (inside && it.at + Frame != n && !dataStart(it.at + Frame)) // (2)
                    return false;
            }
        }
        return true;
    }

private:
    void add(Kind kind, const std::vector<uint8_t> &b)
    {
        items_.push_back({kind, bytes_.size(), b.size()});
        bytes_.insert(bytes_.end(), b.begin(), b.end());
    }

    std::vector<uint8_t> bytes_;
    std::vector<Item> items_;
};

} // namespace stream_oracle
