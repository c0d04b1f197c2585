#include "korvo/video_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace korvo::video {
namespace {

// A regular file read through a small window: every read is bounded by the file's size.
class File {
 public:
  explicit File(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw ReadError{0, "embedded null byte"};
    // Non-blocking: opening a FIFO must not wait for a writer (it is refused below anyway).
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) throw ReadError{errno, {}};
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail_errno();
    if (S_ISDIR(st.st_mode)) fail(ReadError{EISDIR, {}});
    if (!S_ISREG(st.st_mode)) fail(ReadError{0, "not a regular file"});
    size_ = static_cast<uint64_t>(st.st_size);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { ::close(fd_); }

  uint64_t size() const { return size_; }

  uint8_t u8(uint64_t off) const { return bytes(off, 1)[0]; }
  uint32_t u32(uint64_t off) const { return static_cast<uint32_t>(be(bytes(off, 4), 4)); }
  uint64_t u64(uint64_t off) const { return be(bytes(off, 8), 8); }
  bool tag_is(uint64_t off, std::string_view tag) const {
    return std::memcmp(bytes(off, 4), tag.data(), 4) == 0;
  }
  std::string tag(uint64_t off) const { return std::string(reinterpret_cast<const char*>(bytes(off, 4)), 4); }

  // First position p with from <= p and p + 4 <= min(to, size) where the four bytes equal
  // `tag`; nullopt when there is none. Reads the range in window-sized chunks.
  std::optional<uint64_t> find(std::string_view tag, uint64_t from, uint64_t to) const {
    to = std::min(to, size_);
    uint64_t pos = from;
    while (pos < to && to - pos >= 4) {
      const size_t avail = window_from(pos, 4, to);
      const uint8_t* p = win_.data() + (pos - win_start_);
      if (const void* hit = ::memmem(p, avail, tag.data(), 4))
        return pos + static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - p);
      if (pos + avail >= to) break;
      pos += avail - 3;  // a match may straddle the chunk's end
    }
    return std::nullopt;
  }

 private:
  static constexpr size_t kWindow = 64 * 1024;

  [[noreturn]] void fail(ReadError e) {
    ::close(fd_);
    throw e;
  }
  [[noreturn]] void fail_errno() { fail(ReadError{errno, {}}); }

  static uint64_t be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }

  // `n` bytes at `off`; the caller has checked that they lie inside the file.
  const uint8_t* bytes(uint64_t off, size_t n) const {
    window_from(off, n, size_);
    return win_.data() + (off - win_start_);
  }

  // Makes the window hold at least `need` bytes from `off` (off + need <= to <= size) and
  // answers how many it holds from there, up to `to`.
  size_t window_from(uint64_t off, size_t need, uint64_t to) const {
    const bool inside = off >= win_start_ && off - win_start_ + need <= win_.size();
    if (!inside) load(off, static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - off)));
    const uint64_t held = win_start_ + win_.size() - off;
    return static_cast<size_t>(std::min<uint64_t>(held, to - off));
  }

  void load(uint64_t off, size_t n) const {
    win_.resize(n);
    win_start_ = off;
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, win_.data() + got, n - got, static_cast<off_t>(off + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        win_.clear();
        throw ReadError{errno, {}};
      }
      if (r == 0) {
        win_.clear();
        throw ReadError{0, "file ended at byte " + std::to_string(off + got) + " while being read"};
      }
      got += static_cast<size_t>(r);
    }
  }

  int fd_ = -1;
  uint64_t size_ = 0;
  mutable std::vector<uint8_t> win_;
  mutable uint64_t win_start_ = 0;
};

// A box header: the box runs from `start` to `end`, its payload from `body`.
struct Box {
  uint64_t start = 0, body = 0, end = 0;
  bool past_limit = false;  // its size runs past the end of its container (end clamped)
};

// The box whose header begins at `pos` inside a container ending at `limit`; nullopt when
// no valid header fits there. Size 0 means "to the end of the container"; size 1 means a
// 64-bit size follows the type.
std::optional<Box> box_at(const File& f, uint64_t pos, uint64_t limit) {
  if (limit - pos < 8) return std::nullopt;
  const uint32_t size32 = f.u32(pos);
  uint64_t size = size32;
  uint64_t header = 8;
  if (size32 == 1) {
    if (limit - pos < 16) return std::nullopt;
    size = f.u64(pos + 8);
    header = 16;
  } else if (size32 == 0) {
    size = limit - pos;
  }
  if (size < header) return std::nullopt;
  Box b{pos, pos + header, 0, false};
  if (size > limit - pos) {
    b.end = limit;
    b.past_limit = true;
  } else {
    b.end = pos + size;
  }
  return b;
}

bool printable_tag(const File& f, uint64_t pos) {
  for (char c : f.tag(pos + 4))
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// More boxes than this in one container is no media file's layout; the reader then treats
// the container as not parseable instead of stepping through it eight bytes at a time.
constexpr size_t kMaxTopLevelBoxes = 100000;
constexpr size_t kMaxChildBoxes = 10000;

enum class TopLevel { found, absent, unparsed };

// Walks the top-level boxes for the movie box. A movie box that claims more bytes than the
// file has runs to the end of the file; any other box that does, a header that does not fit
// or a type that is not printable text means the file's boxes do not parse.
TopLevel find_movie_box(const File& f, Box& moov) {
  uint64_t pos = 0;
  for (size_t n = 0; pos < f.size(); ++n) {
    if (n == kMaxTopLevelBoxes) return TopLevel::unparsed;
    std::optional<Box> b = box_at(f, pos, f.size());
    if (!b || !printable_tag(f, pos)) return TopLevel::unparsed;
    if (f.tag_is(pos + 4, "moov")) {
      moov = *b;
      return TopLevel::found;
    }
    if (b->past_limit) return TopLevel::unparsed;
    pos = b->end;
  }
  return TopLevel::absent;
}

// The children of the container payload [begin, end); nullopt when they do not parse. A
// trailing 32-bit zero (the terminator some movie files put at the end of a container) ends
// the list; a size of 0 ("to the end of the file") belongs to top-level boxes only.
std::optional<std::vector<Box>> children(const File& f, uint64_t begin, uint64_t end) {
  std::vector<Box> out;
  uint64_t pos = begin;
  while (pos < end) {
    if (end - pos == 4 && f.u32(pos) == 0) break;
    if (out.size() == kMaxChildBoxes) return std::nullopt;
    std::optional<Box> b = box_at(f, pos, end);
    if (!b || b->past_limit || f.u32(pos) == 0) return std::nullopt;
    out.push_back(*b);
    pos = b->end;
  }
  return out;
}

// A track header to examine: its version byte's position and the end of the bytes it may
// use (its own box's end, or the file's end when it was found by a byte search).
struct TrackHeader {
  uint64_t version_at;
  uint64_t limit;
};

// The track headers of the movie box's tracks, in file order; nullopt when the movie box's
// or a track's children do not parse.
std::optional<std::vector<TrackHeader>> track_headers(const File& f, const Box& moov) {
  std::optional<std::vector<Box>> kids = children(f, moov.body, moov.end);
  if (!kids) return std::nullopt;
  std::vector<TrackHeader> out;
  for (const Box& trak : *kids) {
    if (!f.tag_is(trak.start + 4, "trak")) continue;
    std::optional<std::vector<Box>> parts = children(f, trak.body, trak.end);
    if (!parts) return std::nullopt;
    for (const Box& b : *parts)
      if (f.tag_is(b.start + 4, "tkhd")) out.push_back({b.body, b.end});
  }
  return out;
}

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08" PRIx32, v);
  return buf;
}

std::string fixed6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

// Examines the `number`th track header: reports it, and answers its ratio when both integer
// parts are at least 1.
std::optional<double> examine(const File& f, const Report& report, size_t number,
                              const TrackHeader& t) {
  const std::string tag = ": tkhd#" + std::to_string(number);
  if (t.version_at >= t.limit) {
    report(tag + " 越界，跳过");
    return std::nullopt;
  }
  const uint8_t version = f.u8(t.version_at);
  const uint64_t w_off = t.version_at + (version == 0 ? 76 : 88);
  const uint64_t h_off = w_off + 4;
  if (h_off + 4 > t.limit) {
    report(tag + " 越界，跳过");
    return std::nullopt;
  }
  const uint32_t width = f.u32(w_off), height = f.u32(h_off);
  const uint32_t w = width >> 16, h = height >> 16;
  report(tag + " raw=(" + hex32(width) + "," + hex32(height) + ") int=(" + std::to_string(w) +
         "," + std::to_string(h) + ") version=" + std::to_string(version));
  if (w == 0 || h == 0) return std::nullopt;
  const double ratio = static_cast<double>(w) / static_cast<double>(h);
  report(": " + std::to_string(w) + "x" + std::to_string(h) + " -> " + fixed6(ratio));
  return ratio;
}

double no_size(const Report& report, size_t count) {
  report(": 扫描了 " + std::to_string(count) + " 个 tkhd，无有效视频尺寸");
  return 0.0;
}

// The byte search over [moov_start, search_end) for "tkhd", each found header examined with
// the file's end as its limit.
double scan_for_track_headers(const File& f, const Report& report, uint64_t moov_start,
                              uint64_t search_end) {
  size_t count = 0;
  uint64_t scan = moov_start;
  while (scan + 8 < search_end) {
    std::optional<uint64_t> idx = f.find("tkhd", scan, search_end);
    if (!idx) break;
    ++count;
    if (*idx + 4 >= f.size())
      throw ReadError{0, "no version byte after the tkhd at byte " + std::to_string(*idx)};
    if (std::optional<double> r = examine(f, report, count, {*idx + 4, f.size()})) return *r;
    scan = *idx + 4;
  }
  return no_size(report, count);
}

double no_movie_box(const File& f, const Report& report) {
  report(": 未找到 moov atom (文件大小: " + std::to_string(f.size()) + "B)");
  return 0.0;
}

}  // namespace

double aspect_ratio(const std::string& fs_path, const Report& report) {
  const File f(fs_path);
  Box moov;
  switch (find_movie_box(f, moov)) {
    case TopLevel::absent:
      return no_movie_box(f, report);
    case TopLevel::found:
      if (std::optional<std::vector<TrackHeader>> headers = track_headers(f, moov)) {
        size_t count = 0;
        for (const TrackHeader& t : *headers)
          if (std::optional<double> r = examine(f, report, ++count, t)) return *r;
        return no_size(report, count);
      }
      return scan_for_track_headers(f, report, moov.start, moov.end);
    case TopLevel::unparsed:
      break;
  }
  // Not a box file we can walk: the first "moov" anywhere, its size in the four bytes before
  // it (below 8: the box runs to the end of the file).
  std::optional<uint64_t> idx = f.find("moov", 0, f.size());
  if (!idx) return no_movie_box(f, report);
  if (*idx < 4) throw ReadError{0, "no size field before the moov at byte " + std::to_string(*idx)};
  const uint64_t start = *idx - 4;
  uint64_t size = f.u32(start);
  if (size < 8) size = f.size() - start;
  return scan_for_track_headers(f, report, start, std::min(start + size, f.size()));
}

}  // namespace korvo::video
