// Included by every header of server/log/ (the server's log, library server_log): stops the compile of
// a file whose library is not built on server_log, so that an include against the layers fails (see
// scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_SERVER_LOG
#error "server/log/ is included only by server_log and the libraries built on it"
#endif
