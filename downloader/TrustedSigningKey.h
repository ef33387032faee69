#pragma once

// The Ed25519 public key (hex) that installed yt-dlp bundles must be signed with; generated at build time
// from the configured release key or the build folder's development key.
const char *trustedSigningPublicKeyHex();
