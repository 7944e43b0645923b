// Included by every header of server/ (the server's common objects, library server_common): stops the
// compile of a file whose library is not built on server_common, so that an include against the layers fails
// (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_SERVER_COMMON
#error "server/ is included only by server_common and the libraries built on it"
#endif
