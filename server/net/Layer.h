// Included by every header of server/net/ (the POS connections, library server_net): stops the compile
// of a file whose library is not built on server_net, so that an include against the layers fails (see
// scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_SERVER_NET
#error "server/net/ is included only by server_net and the libraries built on it"
#endif
