#include "conversions.h"

#include <mirvane/codec.h>

#include <string>

#include "unit_readers.h"

namespace mirvane::tool {
namespace {

// Escaped GB2312 to UTF-8, zero bytes among the faults: the text goes on as a C string. A
// refusal names the bytes at its offset, which may lie in the part of an earlier block the
// stream held back, or in the next block: the conversion keeps the last bytes of the input it
// has seen, and waits for the next block when it needs it.
class Decoding final : public Conversion {
 public:
  explicit Decoding(Errors errors) : strict_(errors == Errors::kStrict), stream_({errors, true}) {}

  std::string_view Write(std::string_view block) override {
    if (refusal_) return {};
    if (Refused()) {  // the byte after the refused one is this block's first
      RefuseWhenKnown(block, false);
      return {};
    }
    const std::string_view utf8 = stream_.Write(block);
    if (Refused()) RefuseWhenKnown(block, false);
    Remember(block);
    return Refused() ? std::string_view() : utf8;
  }

  std::string_view Finish() override {
    stream_.Write({});  // an input with no Write since the last Finish is a new one
    std::string_view utf8;
    if (!refusal_ && !Refused()) utf8 = stream_.Finish();
    if (!refusal_ && Refused()) RefuseWhenKnown({}, true);
    recent_.clear();
    offset_ = 0;
    return refusal_ ? std::string_view() : utf8;
  }

  const std::optional<Fault>& Refusal() const override { return refusal_; }

  FaultTally Faults() const override {
    if (strict_) return {};
    return {stream_.Faults(), stream_.InvalidAt().value_or(0)};
  }

 private:
  // Refuses the input at the stream's first fault, once the byte after it is known or the
  // input has ended.
  void RefuseWhenKnown(std::string_view block, bool ended) {
    const std::uint64_t at = *stream_.InvalidAt();
    const std::string there = ThereAt(at, block);
    if (there.size() == 2 || ended) refusal_ = NotGb2312At(at, there);
  }

  // Up to two bytes from input offset `at` of the remembered bytes and `block` after them: those
  // of the two that the conversion has.
  std::string ThereAt(std::uint64_t at, std::string_view block) const {
    const std::uint64_t recentAt = offset_ - recent_.size();
    std::string there;
    for (std::uint64_t i = at; i < at + 2; ++i) {
      if (i >= recentAt && i < offset_) {
        there += recent_[static_cast<std::size_t>(i - recentAt)];
      } else if (i >= offset_ && i - offset_ < block.size()) {
        there += block[static_cast<std::size_t>(i - offset_)];
      }
    }
    return there;
  }

  // Keeps the last bytes the stream may hold back, and moves the offset past the block.
  void Remember(std::string_view block) {
    constexpr std::size_t kKept = DecodeStream::kMaxHeldBytes;
    if (block.size() >= kKept) {
      recent_.assign(block.substr(block.size() - kKept));
    } else {
      recent_.append(block);
      if (recent_.size() > kKept) recent_.erase(0, recent_.size() - kKept);
    }
    offset_ += block.size();
  }

  bool Refused() const { return strict_ && !stream_; }

  const bool strict_;
  DecodeStream stream_;
  std::string recent_;        // the last bytes before the next block
  std::uint64_t offset_ = 0;  // the input offset of the next block
  std::optional<Fault> refusal_;
};

// UTF-8 or UTF-16LE, read into units by `Reader`, to escaped GB2312.
template <typename Reader>
class Encoding final : public Conversion {
 public:
  explicit Encoding(Errors errors) : reader_(errors) {}

  std::string_view Write(std::string_view block) override {
    const std::u16string_view units = reader_.Read(block);
    if (reader_.Refusal()) return {};
    return stream_.Write(units);
  }

  // The units of a fault at the input's end, then the stream's end, in one view.
  std::string_view Finish() override {
    rest_.assign(stream_.Write(reader_.Finish()));
    rest_.append(stream_.Finish());
    if (reader_.Refusal()) rest_.clear();
    return rest_;
  }

  const std::optional<Fault>& Refusal() const override { return reader_.Refusal(); }

  FaultTally Faults() const override { return reader_.Faults(); }

 private:
  Reader reader_;
  EncodeStream stream_;
  std::string rest_;
};

}  // namespace

std::unique_ptr<Conversion> MakeConversion(Mode mode) {
  const Errors errors = mode.errors;
  switch (mode.direction) {
    case Direction::kDecode:
      return std::make_unique<Decoding>(errors);
    case Direction::kEncodeUtf8:
      return std::make_unique<Encoding<Utf8Reader>>(errors);
    case Direction::kEncodeUtf16Le:
      return std::make_unique<Encoding<Utf16LeReader>>(errors);
  }
  return nullptr;
}

}  // namespace mirvane::tool
