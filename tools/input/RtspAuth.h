// The answers to an RTSP server's login challenge: Basic, and Digest (MD5, with or without qop=auth).
// The credentials stay in here: nothing that is printed or traced gets them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx::tool {

struct CCredentials {
    std::string m_user;
    std::string m_password;
    bool Given() const { return !m_user.empty() || !m_password.empty(); }
};

class CRtspAuth {
public:
    explicit CRtspAuth(CCredentials login) : m_login(std::move(login)) {}
    // Takes the WWW-Authenticate headers of a 401 answer; false when no login was given or none of the
    // schemes offered is one of ours (Digest is preferred), or the same challenge came again (the login
    // was refused).
    bool Challenge(const std::vector<std::string>& offers);
    // The Authorization header's value for a request (empty before any challenge).
    std::string Answer(const std::string& method, const std::string& uri);

private:
    enum class EScheme { None, Basic, Digest };
    CCredentials m_login;
    EScheme m_scheme = EScheme::None;
    std::string m_realm;
    std::string m_nonce;
    std::string m_opaque;
    bool m_qop = false;  // qop=auth
    std::uint32_t m_count = 0;
    std::string m_cnonce;
};

// MD5 of text in lower-case hex.
std::string Md5Hex(const std::string& text);
std::string ToBase64(const std::string& bytes);

}  // namespace vx::tool
