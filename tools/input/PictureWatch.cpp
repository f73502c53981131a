/*
 * Tells when a running stream takes on another picture size, by comparing the parameter sets of
 * its key frames. Check cuts the sets from a key frame with ParameterSetsOf, compares them with
 * the ones remembered, and only when they differ lets PictureSizeOf run FFmpeg's parser over the
 * frame. The constructor cuts the starting configuration the same way, so both sides of the
 * comparison have one form. m_sets is the state carried from one key frame to the next.
 */
#include "tools/input/PictureWatch.h"

#include <memory>

#include "vexmora/Frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vx::tool {

namespace {

struct CParserClose {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
// avcodec_free_context takes the address of a pointer and nulls it; here that is the deleter's own
// copy.
struct CCodecFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};

AVCodecID CodecId(EVideoCodec codec) {
    switch (codec) {
        case EVideoCodec::H264: return AV_CODEC_ID_H264;
        case EVideoCodec::H265: return AV_CODEC_ID_HEVC;
        case EVideoCodec::Mpeg4: return AV_CODEC_ID_MPEG4;
    }
    return AV_CODEC_ID_NONE;
}

}  // namespace

std::vector<std::uint8_t> ParameterSetsOf(EVideoCodec codec, const std::vector<std::uint8_t>& bytes) {
    if (codec != EVideoCodec::Mpeg4) return ConfigToAnnexB(codec, bytes);
    // Visual object sequence (B0), visual object (B5), video object (00-1F) or object layer (20-2F) headers,
    // up to the first group of pictures (B3) or picture (B6).
    const std::size_t first = vexmora::NextUnit(bytes.data(), bytes.size(), 0);
    if (first == vexmora::kNoUnit || first >= bytes.size()) return {};
    const std::uint8_t code = bytes[first];
    if (code != 0xB0 && code != 0xB5 && code > 0x2F) return {};
    for (std::size_t at = first; at != vexmora::kNoUnit && at < bytes.size();
         at = vexmora::NextUnit(bytes.data(), bytes.size(), at)) {
        if (bytes[at] == 0xB3 || bytes[at] == 0xB6) {
            // at is the index of the code byte behind 00 00 01, so the headers end three bytes
            // earlier: with B6 at 40 the first 37 bytes are returned.
            return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at - 3));
        }
    }
    return bytes;  // headers only: a configuration
}

// The picture size FFmpeg's parser reads from a whole key frame (its slice needs the parameter sets).
std::optional<std::pair<std::int32_t, std::int32_t>> PictureSizeOf(EVideoCodec codec,
                                                                   const std::vector<std::uint8_t>& frame) {
    std::unique_ptr<AVCodecParserContext, CParserClose> parser(av_parser_init(CodecId(codec)));
    std::unique_ptr<AVCodecContext, CCodecFree> context(avcodec_alloc_context3(nullptr));
    if (!parser || !context || frame.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    // The input is one whole frame, so the parser need not wait for the next start code to end it.
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    std::uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser.get(), context.get(), &out, &outSize, frame.data(), static_cast<int>(frame.size()),
                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    const int width = parser->width > 0 ? parser->width : context->width;
    const int height = parser->height > 0 ? parser->height : context->height;
    if (width <= 0 || height <= 0) return std::nullopt;
    return std::make_pair(width, height);
}

CPictureWatch::CPictureWatch(EVideoCodec codec, const std::vector<std::uint8_t>& config)
    : m_codec(codec), m_sets(ParameterSetsOf(codec, config)) {}

std::optional<CVideoInfo> CPictureWatch::Check(const std::vector<std::uint8_t>& keyFrame, const CVideoInfo& current) {
    std::vector<std::uint8_t> sets = ParameterSetsOf(m_codec, keyFrame);
    if (sets.empty() || sets == m_sets) return std::nullopt;
    // Remembered before the size is known: sets that give no size, or the same one, are not parsed
    // again at each later key frame.
    m_sets = std::move(sets);
    const auto size = PictureSizeOf(m_codec, keyFrame);
    if (!size || (size->first == current.m_width && size->second == current.m_height)) return std::nullopt;
    CVideoInfo changed = current;
    changed.m_width = size->first;
    changed.m_height = size->second;
    changed.m_vol = m_sets;
    return changed;
}

}  // namespace vx::tool
