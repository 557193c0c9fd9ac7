#include "conversions.h"

#include <mirvane/codec.h>

#include <string>

#include "unit_readers.h"

namespace mirvane::tool {
namespace {

// Escaped GB2312 to UTF-8. A refusal names the bytes at its offset, which may lie in the part
// of an earlier block the stream held back, or in the next block: the conversion keeps the
// last bytes of the input it has seen, and waits for the next block when it needs it.
class Decoding final : public Conversion {
 public:
  std::string_view Write(std::string_view block) override {
    if (refusal_) return {};
    if (!stream_) {  // the byte after the refused one is this block's first
      RefuseWhenKnown(block, false);
      return {};
    }
    const std::optional<Fault> zero = FindZeroByte(block, offset_);
    const std::string_view text =
        zero ? block.substr(0, static_cast<std::size_t>(zero->offset - offset_)) : block;
    const std::string_view utf8 = stream_.Write(text);
    if (!stream_) {
      RefuseWhenKnown(block, false);
      Remember(block);
      return {};
    }
    if (zero) {
      refusal_ = zero;
      return {};
    }
    Remember(block);
    return utf8;
  }

  std::string_view Finish() override {
    std::string_view utf8;
    if (!refusal_ && stream_) utf8 = stream_.Finish();
    if (!refusal_ && !stream_) RefuseWhenKnown({}, true);
    recent_.clear();
    offset_ = 0;
    return refusal_ ? std::string_view() : utf8;
  }

  const std::optional<Fault>& Refusal() const override { return refusal_; }

 private:
  // Refuses the input at the stream's first byte that is not GB2312, once the byte after it is
  // known or the input has ended.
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

  DecodeStream stream_;
  std::string recent_;        // the last bytes before the next block
  std::uint64_t offset_ = 0;  // the input offset of the next block
  std::optional<Fault> refusal_;
};

// UTF-8 or UTF-16LE, read into units by `Reader`, to escaped GB2312.
template <typename Reader>
class Encoding final : public Conversion {
 public:
  std::string_view Write(std::string_view block) override {
    const std::u16string_view units = reader_.Read(block);
    if (reader_.Refusal()) return {};
    return stream_.Write(units);
  }

  std::string_view Finish() override {
    reader_.Finish();
    const std::string_view text = stream_.Finish();
    return reader_.Refusal() ? std::string_view() : text;
  }

  const std::optional<Fault>& Refusal() const override { return reader_.Refusal(); }

 private:
  Reader reader_;
  EncodeStream stream_;
};

}  // namespace

std::unique_ptr<Conversion> MakeConversion(Direction direction) {
  switch (direction) {
    case Direction::kDecode:
      return std::make_unique<Decoding>();
    case Direction::kEncodeUtf8:
      return std::make_unique<Encoding<Utf8Reader>>();
    case Direction::kEncodeUtf16Le:
      return std::make_unique<Encoding<Utf16LeReader>>();
  }
  return nullptr;
}

}  // namespace mirvane::tool
