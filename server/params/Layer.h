// Included by every header of server/params/ (the parameter store, library server_params): stops the
// compile of a file whose library is not built on server_params, so that an include against the layers fails
// (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_SERVER_PARAMS
#error "server/params/ is included only by server_params and the libraries built on it"
#endif
