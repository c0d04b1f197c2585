// The picture aspect ratio of an MP4 or MOV file, read from its track headers without any
// media library. Plain C++ over the file: no interpreter objects, so it can be reasoned about
// (and fuzzed) on its own.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace korvo::video {

// Why a file could not be examined. `err` is the system's error number when there is one
// (the caller words it as the interpreter words OS errors), else 0 and what() tells. A
// standard exception, so any code that catches those (the method dispatcher among them)
// understands it.
class ReadError : public std::runtime_error {
 public:
  ReadError(int err, const std::string& what) : std::runtime_error(what), err(err) {}
  int err = 0;
};

// Receives each finding as the text that follows the file's name (": tkhd#1 raw=...").
using Report = std::function<void(const std::string&)>;

// Width / height (integer parts of the 16.16 values) of the first track header whose width
// and height are both at least 1; 0.0 when there is none.
//
// The movie box is found by walking the file's top-level box headers, so a large file is
// examined by reading a few kilobytes, and bytes that merely spell "moov" inside another box
// are never taken for it. The track headers are those of the movie box's tracks. When the
// top-level boxes do not parse (a damaged or foreign file), the file is searched byte by byte
// for "moov" and then for "tkhd" within it, in bounded chunks. Nothing outside the file is
// ever read. Throws ReadError when the file cannot be opened or read, or when a byte search
// lands where a size field or version byte would lie outside the file.
double aspect_ratio(const std::string& fs_path, const Report& report);

}  // namespace korvo::video
