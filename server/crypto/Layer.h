// Included by every header of server/crypto/ (the crypto service, library server_crypto): stops the
// compile of a file whose library is not built on server_crypto, so that an include against the layers fails
// (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_SERVER_CRYPTO
#error "server/crypto/ is included only by server_crypto and the libraries built on it"
#endif
