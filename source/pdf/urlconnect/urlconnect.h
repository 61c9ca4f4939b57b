// RFC 3161 time-stamp requests over plain HTTP, and the process-wide authority settings the
// signer uses when a signature is completed.
#pragma once

#include <cstddef>

// Host, port and request path of the time-stamp authority. Empty and 0 until a signing call sets
// them; they persist for the process. Reads and writes are guarded, so a completing signature
// never sees a half-written host.
struct ws_tsa_settings
{
    char host[128];
    int port;
    char path[256];
};

// Replaces the fields that are given: a non-null host or path, a non-zero port. A host or path
// that does not fit, or that holds control characters or blanks, is refused (returns 0; nothing
// changes); 1 on success.
int ws_tsa_update_settings(const char* host, int port, const char* path);
ws_tsa_settings ws_tsa_current_settings();
void ws_tsa_reset_settings();

// Bytes of one TimeStampReq: SHA-256 imprint, certReq true, no nonce, no policy.
enum { WS_TSA_REQUEST_LENGTH = 59 };

// Asks the authority for a token over a 32-byte SHA-256 digest. Returns the number of body bytes
// (a DER TimeStampResp) copied to out, or 0 when no usable reply arrived: host not resolved,
// connection refused or timed out, nothing answered within the receive timeout, an HTTP status
// other than 200, a missing or inconsistent Content-Length, or a body larger than outSize.
// digestLength must be 32. Never waits longer than the overall deadline.
int getTSAResult(const char* host, int port, const char* path, const unsigned char* digest, int digestLength,
                 unsigned char* out, size_t outSize);

// The DER request for a digest (digest must hold 32 bytes).
void ws_tsa_build_request(const unsigned char* digest, unsigned char request[WS_TSA_REQUEST_LENGTH]);

// The same request under the name the signing code knows it by. Each caller gets its own
// buffer (two signatures completing at once never share one); length is not used, the imprint
// is always the 32 bytes of a SHA-256 digest.
void generate_asn1_request_struct(const unsigned char* digest, int length,
                                  unsigned char request[WS_TSA_REQUEST_LENGTH]);

// Waiting limits, in milliseconds.
enum {
    WS_TSA_CONNECT_TIMEOUT_MS = 3000,
    WS_TSA_RECEIVE_TIMEOUT_MS = 3000,
    WS_TSA_DEADLINE_MS = 10000,
    WS_TSA_REPLY_LIMIT = 10240
};
