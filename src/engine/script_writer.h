#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mivo::engine {

// Where a script's bytes go. Write and Close throw RunError naming the
// script on failure.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const char* data, size_t size) = 0;
  virtual void Close() = 0;
  virtual const std::string& name() const = 0;
};

// Opens a script file for writing: "-" is standard output. Elsewhere the file
// is opened without following a symbolic link, must be a regular file owned
// by the user, is created readable by its owner only, and only then emptied.
std::unique_ptr<ByteSink> OpenScriptFile(const std::string& path);

// Turns UTF-16 text into the script charset. A character the charset cannot
// hold becomes "?" and is counted.
class TextEncoder {
 public:
  explicit TextEncoder(const std::string& charset);
  ~TextEncoder();
  TextEncoder(const TextEncoder&) = delete;
  TextEncoder& operator=(const TextEncoder&) = delete;

  // Appends the encoded text to `out`. A high surrogate at the end of `text`
  // is kept back and joined with the next call's first unit.
  void Encode(std::u16string_view text, std::string& out);
  // Ends a piece of text: a kept-back lone surrogate becomes "?".
  void Finish(std::string& out);
  uint64_t replaced() const { return replaced_; }
  bool is_utf8() const { return utf8_; }

 private:
  void EncodeOther(char32_t code_point, std::string& out);
  bool utf8_ = true;
  void* iconv_ = nullptr;  // iconv_t for other charsets
  char16_t pending_high_ = 0;
  uint64_t replaced_ = 0;
};

// A script: buffered output with the three write kinds of the run frame, in
// the script charset with CR LF line ends. A full buffer is written by a
// second thread while the next one fills (at most two buffers exist); a
// write error surfaces at the next flush or at Close.
class ScriptWriter {
 public:
  ScriptWriter(std::unique_ptr<ByteSink> sink, const std::string& charset);
  ~ScriptWriter();

  // Text, then CR LF.
  void WriteLine(std::u16string_view text);
  // Text with no line end; the next write continues the line.
  void WriteOpen(std::u16string_view text);
  // CR LF alone.
  void EndLine();

  // Lower-level appends for the record path (no line end).
  void AppendText(std::u16string_view text) { encoder_.Encode(text, buffer_); MaybeFlush(); }
  void AppendAscii(std::string_view ascii) { buffer_.append(ascii); MaybeFlush(); }
  // Raw bytes, written as they are (a binary value's characters).
  void AppendBytes(std::span<const uint8_t> bytes) {
    buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    MaybeFlush();
  }
  void AppendChar(char c) { buffer_.push_back(c); }
  // Direct access for writers that format in place; call MaybeFlush after.
  std::string& buffer() { return buffer_; }
  TextEncoder& encoder() { return encoder_; }
  void MaybeFlush() {
    if (buffer_.size() >= kFlushSize) HandOff();
  }

  // Writes everything buffered, and waits until it is written.
  void Flush();
  // Waits for the buffers already given to the second thread, and throws
  // their write error, as the write itself would have thrown.
  void CheckWrites() { WaitForWriter(); }
  // Flushes and closes; throws RunError naming the script on failure.
  void Close();
  bool closed() const { return closed_; }
  const std::string& name() const { return sink_->name(); }
  uint64_t replaced_characters() const { return encoder_.replaced(); }
  // Bytes written so far, buffered ones included.
  uint64_t bytes_written() const { return flushed_ + buffer_.size(); }

  static constexpr size_t kFlushSize = 1 << 20;

 private:
  // Gives the full buffer to the writing thread and goes on with the other.
  void HandOff();
  // Waits until the writing thread is idle; rethrows its error, if any,
  // dropping what is buffered (so the clean-up does not write it).
  void WaitForWriter();
  void WriterLoop();
  void StopWriter();

  std::unique_ptr<ByteSink> sink_;
  TextEncoder encoder_;
  std::string buffer_;
  bool closed_ = false;
  uint64_t flushed_ = 0;

  // The writing thread, started at the first hand-off.
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string writing_;         // the buffer being written, under mutex_
  bool has_writing_ = false;    // under mutex_
  bool stop_ = false;           // under mutex_
  std::exception_ptr error_;    // the writing thread's failure, under mutex_
};

}  // namespace mivo::engine
