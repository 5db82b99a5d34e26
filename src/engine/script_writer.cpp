/*
 * Carries script text from UTF-16 to the bytes of a file or standard output. Encoded text gathers
 * in buffer_; at kFlushSize bytes it is swapped with writing_, which a second thread writes to the
 * sink. has_writing_, guarded by mutex_ and signalled through changed_, says whose turn it is:
 * while it is true, writing_ and the sink belong to the writing thread, otherwise to the caller. A
 * failed write is parked in error_ and rethrown on the caller's thread by the next WaitForWriter.
 * Close must come before destruction, because the destructor does not write what is still in
 * buffer_.
 */
#include "engine/script_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "engine/run_error.h"
#include "source/text_utf.h"

namespace mivo::engine {

namespace {

constexpr int kErrDiskFull = 61;
constexpr int kErrDeviceIo = 57;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

[[noreturn]] void RaiseWriteError(const std::string& name, int error_number) {
  throw RunError{error_number == ENOSPC ? kErrDiskFull : kErrDeviceIo,
                 "Cannot write the script " + Quoted(name) + ": " + std::strerror(error_number)};
}

class FileSink : public ByteSink {
 public:
  FileSink(int fd, std::string name, bool owned) : fd_(fd), name_(std::move(name)), owned_(owned) {}
  ~FileSink() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }

  // A single ::write may take only part of the data, so the loop advances by what was taken; an
  // interrupted call is simply repeated.
  void Write(const char* data, size_t size) override {
    while (size > 0) {
      ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        RaiseWriteError(name_, errno);
      }
      data += written;
      size -= static_cast<size_t>(written);
    }
  }

  // fd_ is cleared before ::close, so neither a second Close nor the destructor closes the
  // descriptor again, even when this throws. Standard output is not owned and stays open.
  void Close() override {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (owned_ && ::close(fd) != 0 && errno != EINTR) RaiseWriteError(name_, errno);
  }

  const std::string& name() const override { return name_; }

 private:
  int fd_;
  std::string name_;
  bool owned_;
};

}  // namespace

std::unique_ptr<ByteSink> OpenScriptFile(const std::string& path) {
  if (path == "-") return std::make_unique<FileSink>(STDOUT_FILENO, "standard output", false);
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no reader. O_TRUNC is left out on
  // purpose: the content must survive until the checks below have passed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    int error_number = errno;
    std::string reason = error_number == ELOOP ? "it is a symbolic link, which mivo does not follow"
                                               : std::strerror(error_number);
    throw RunError{kErrFile, "Cannot open the script " + Quoted(path) + ": " + reason};
  }
  // The sink owns the descriptor from here on, so each throw below also closes it.
  auto sink = std::make_unique<FileSink>(fd, path, true);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw RunError{kErrFile, "Cannot open the script " + Quoted(path) + ": " + std::strerror(errno)};
  }
  if (!S_ISREG(info.st_mode)) {
    throw RunError{kErrFile, "Cannot open the script " + Quoted(path) + ": it is not a regular file"};
  }
  if (info.st_uid != ::geteuid()) {
    throw RunError{kErrFile, "Cannot open the script " + Quoted(path) +
                                 ": it belongs to another user"};
  }
  // Back to blocking writes; the file is ours and regular.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The mode given to ::open applies only to a newly created file; an existing one gets its
  // permissions narrowed here, before any script text is in it.
  if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
    throw RunError{kErrFile, "Cannot open the script " + Quoted(path) + ": " + std::strerror(errno)};
  }
  return sink;
}

TextEncoder::TextEncoder(const std::string& charset) {
  std::string upper;
  for (char c : charset) upper.push_back(c >= 'a' && c <= 'z' ? c - 32 : c);
  utf8_ = upper == "UTF-8" || upper == "UTF8";
  if (!utf8_) {
    iconv_t handle = iconv_open(charset.c_str(), "UTF-32LE");
    if (handle == reinterpret_cast<iconv_t>(-1)) {
      utf8_ = true;  // an unknown charset: UTF-8 loses nothing
    } else {
      iconv_ = handle;
    }
  }
}

TextEncoder::~TextEncoder() {
  if (iconv_ != nullptr) iconv_close(static_cast<iconv_t>(iconv_));
}

// Joins surrogate pairs, also across two calls through pending_high_. For example D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
void TextEncoder::Encode(std::u16string_view text, std::string& out) {
  size_t i = 0;
  if (pending_high_ != 0) {
    char16_t high = pending_high_;
    pending_high_ = 0;
    if (!text.empty() && text[0] >= 0xDC00 && text[0] <= 0xDFFF) {
      char32_t c = 0x10000 + ((high - 0xD800) << 10) + (text[0] - 0xDC00);
      utf8_ ? AppendUtf8(c, out) : EncodeOther(c, out);
      i = 1;
    } else {
      out.push_back('?');
      ++replaced_;
    }
  }
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    // Units below 0x80 bypass iconv, which relies on a script charset that keeps ASCII bytes
    // unchanged.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size()) {
        pending_high_ = c;
        return;
      }
      char16_t low = text[i + 1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        char32_t full = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        utf8_ ? AppendUtf8(full, out) : EncodeOther(full, out);
        ++i;
        continue;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back('?');  // a lone surrogate has no encoding
      ++replaced_;
      continue;
    }
    utf8_ ? AppendUtf8(c, out) : EncodeOther(c, out);
  }
}

void TextEncoder::Finish(std::string& out) {
  if (pending_high_ != 0) {
    pending_high_ = 0;
    out.push_back('?');
    ++replaced_;
  }
}

// Lays the code point out low byte first, as the UTF-32LE descriptor expects: U+20AC becomes AC 20
// 00 00. After a failure the descriptor is reset, so the next character starts from the initial
// state.
void TextEncoder::EncodeOther(char32_t code_point, std::string& out) {
  char input[4] = {static_cast<char>(code_point & 0xFF), static_cast<char>((code_point >> 8) & 0xFF),
                   static_cast<char>((code_point >> 16) & 0xFF),
                   static_cast<char>((code_point >> 24) & 0xFF)};
  char output[16];
  char* in_ptr = input;
  size_t in_left = sizeof input;
  char* out_ptr = output;
  size_t out_left = sizeof output;
  iconv_t handle = static_cast<iconv_t>(iconv_);
  if (iconv(handle, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) {
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    out.push_back('?');
    ++replaced_;
    return;
  }
  out.append(output, static_cast<size_t>(out_ptr - output));
}

ScriptWriter::ScriptWriter(std::unique_ptr<ByteSink> sink, const std::string& charset)
    : sink_(std::move(sink)), encoder_(charset) {
  buffer_.reserve(kFlushSize + (kFlushSize >> 2));
}

// Joins the writing thread before the members it uses, such as the sink and the mutex, are
// destroyed.
ScriptWriter::~ScriptWriter() { StopWriter(); }

void ScriptWriter::WriteLine(std::u16string_view text) {
  encoder_.Encode(text, buffer_);
  encoder_.Finish(buffer_);
  buffer_.append("\r\n");
  MaybeFlush();
}

void ScriptWriter::WriteOpen(std::u16string_view text) {
  encoder_.Encode(text, buffer_);
  encoder_.Finish(buffer_);
  MaybeFlush();
}

void ScriptWriter::EndLine() {
  buffer_.append("\r\n");
  MaybeFlush();
}

// Waiting first keeps the number of buffers at two and raises the previous write's error before
// more is queued. The swap hands over the text without copying and brings back the emptied string
// with its capacity.
void ScriptWriter::HandOff() {
  WaitForWriter();
  if (buffer_.empty()) return;
  if (!writer_.joinable()) {
    writing_.reserve(buffer_.capacity());
    writer_ = std::thread([this] { WriterLoop(); });
  }
  flushed_ += buffer_.size();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.swap(writing_);
    has_writing_ = true;
  }
  changed_.notify_all();
  buffer_.clear();
}

void ScriptWriter::WaitForWriter() {
  if (!writer_.joinable()) return;
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !has_writing_; });
    // Taking the error out of error_ makes sure that it is thrown only once.
    error = std::exchange(error_, nullptr);
  }
  if (error) {
    buffer_.clear();
    std::rethrow_exception(error);
  }
}

// The lock is released during the write; writing_ stays untouched meanwhile because the caller
// waits for has_writing_ to become false. The exception is caught since one leaving a thread's
// function would terminate the program.
void ScriptWriter::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return has_writing_ || stop_; });
    // stop_ counts only once nothing is left to write, so a buffer handed over before the stop
    // still reaches the sink.
    if (!has_writing_) return;
    lock.unlock();
    std::exception_ptr error;
    try {
      sink_->Write(writing_.data(), writing_.size());
    } catch (...) {
      error = std::current_exception();
    }
    writing_.clear();
    lock.lock();
    if (error) error_ = error;
    has_writing_ = false;
    changed_.notify_all();
  }
}

void ScriptWriter::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

// Writes on the calling thread, after the handed-over buffer is done, which keeps the bytes in
// order.
void ScriptWriter::Flush() {
  WaitForWriter();
  if (buffer_.empty()) return;
  // Drop the content even when the write fails, so that the clean-up does
  // not write it a second time.
  try {
    sink_->Write(buffer_.data(), buffer_.size());
    flushed_ += buffer_.size();
  } catch (...) {
    buffer_.clear();
    throw;
  }
  buffer_.clear();
}

// closed_ is set first, so a Close that failed is not tried again by a later call.
void ScriptWriter::Close() {
  if (closed_) return;
  closed_ = true;
  Flush();
  StopWriter();
  sink_->Close();
}

}  // namespace mivo::engine
