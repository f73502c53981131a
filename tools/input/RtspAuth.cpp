/*
 * Answers an RTSP server's demand for a login, with Digest (MD5) or Basic. Challenge takes the
 * offers, keeps the chosen scheme and its values, and says whether another try is worthwhile;
 * Answer then builds the header value for a request from them. The nonce, the client nonce and the
 * request count live on between calls. Challenge has to come first, as Answer is empty until a
 * scheme is chosen.
 */
#include "tools/input/RtspAuth.h"

#include <cctype>
#include <cstdio>
#include <random>

#include "tools/input/RtspMessage.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace vx::tool {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Param(const std::vector<std::pair<std::string, std::string>>& params, const char* name) {
    for (const auto& p : params) {
        if (p.first == name) return p.second;
    }
    return {};
}

}  // namespace

// The digits must be lower case and each byte two wide (0x0A as "0a"), since Answer hashes this
// text again and the server does the same.
std::string Md5Hex(const std::string& text) {
    std::uint8_t sum[16];
    av_md5_sum(sum, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::string hex;
    char two[3];
    for (const std::uint8_t b : sum) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

std::string ToBase64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap on short input. Three bytes become
    // four characters: "Man" gives "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    // One or two bytes remain, filled up with zero bits and '=': "M" is 0x4D0000, digits 19 and
    // 16, so "TQ==".
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const std::uint32_t v = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                                (two ? std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8 : 0u);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += two ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool CRtspAuth::Challenge(const std::vector<std::string>& offers) {
    if (!m_login.Given()) return false;
    const EScheme before = m_scheme;
    const std::string nonceBefore = m_nonce;
    bool basic = false;
    for (const std::string& offer : offers) {
        const std::size_t space = offer.find(' ');
        const std::string scheme = Lower(offer.substr(0, space));
        if (scheme == "basic") basic = true;
        if (scheme != "digest" || space == std::string::npos) continue;
        const auto params = HeaderParams(offer.substr(space + 1), ',');
        const std::string algorithm = Lower(Param(params, "algorithm"));
        // A missing algorithm means MD5; a Digest offer with another one is passed over, and a
        // later offer may still fit.
        if (!algorithm.empty() && algorithm != "md5") continue;
        m_scheme = EScheme::Digest;
        m_realm = Param(params, "realm");
        m_nonce = Param(params, "nonce");
        m_opaque = Param(params, "opaque");
        m_qop = false;
        // The list may name several, as in "auth,auth-int"; only plain auth is answered.
        for (const auto& q : HeaderParams(Param(params, "qop"), ',')) m_qop = m_qop || q.first == "auth";
        // The request count belongs to the nonce: the next Answer with qop sends nc=00000001.
        m_count = 0;
        break;
    }
    // Basic is the second choice, whatever the order of the offers.
    if (m_scheme != EScheme::Digest && basic) m_scheme = EScheme::Basic;
    if (m_scheme == EScheme::None) return false;
    // The same challenge again: the answer to it was refused. (A new nonce is a stale one renewed.)
    return before == EScheme::None || m_scheme != before || m_nonce != nonceBefore;
}

std::string CRtspAuth::Answer(const std::string& method, const std::string& uri) {
    if (m_scheme == EScheme::Basic) return "Basic " + ToBase64(m_login.m_user + ":" + m_login.m_password);
    if (m_scheme != EScheme::Digest) return {};
    const std::string ha1 = Md5Hex(m_login.m_user + ":" + m_realm + ":" + m_login.m_password);
    // The method and uri go into the hash, so they have to be those of the request the answer is
    // sent with.
    const std::string ha2 = Md5Hex(method + ":" + uri);
    std::string answer = "Digest username=\"" + m_login.m_user + "\", realm=\"" + m_realm + "\", nonce=\"" + m_nonce +
                         "\", uri=\"" + uri + "\"";
    if (m_qop) {
        if (m_cnonce.empty()) {
            std::random_device random;
            char hex[17];
            std::snprintf(hex, sizeof hex, "%08x%08x", random(), random());
            m_cnonce = hex;
        }
        char nc[9];
        // Counted up with each answer, and hashed as the same eight digits that are sent.
        std::snprintf(nc, sizeof nc, "%08x", ++m_count);
        const std::string response = Md5Hex(ha1 + ":" + m_nonce + ":" + nc + ":" + m_cnonce + ":auth:" + ha2);
        answer += ", qop=auth, nc=" + std::string(nc) + ", cnonce=\"" + m_cnonce + "\", response=\"" + response + "\"";
    } else {
        answer += ", response=\"" + Md5Hex(ha1 + ":" + m_nonce + ":" + ha2) + "\"";
    }
    if (!m_opaque.empty()) answer += ", opaque=\"" + m_opaque + "\"";
    return answer + ", algorithm=MD5";
}

}  // namespace vx::tool
