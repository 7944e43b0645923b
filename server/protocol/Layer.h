// Included by every header of server/protocol/ (the server's protocol vocabulary, library
// server_protocol): stops the compile of a file whose library is not built on server_protocol, so that an
// include against the layers fails (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_SERVER_PROTOCOL
#error "server/protocol/ is included only by server_protocol and the libraries built on it"
#endif
