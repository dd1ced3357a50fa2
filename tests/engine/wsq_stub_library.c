/* A stand-in WSQ library with some entry points left out, to show how the program copes. */

#include "wsq/wsq_image.h"

#ifdef WSQ_STUB_ENCODE
static uint8_t stub_bytes[4] = {0xFF, 0xA0, 0xFF, 0xA1};

int WSQEncode(WsqImage* image) {
  image->pOutput = stub_bytes;
  image->nOutput = (int32_t)sizeof stub_bytes;
  return WSQ_OK;
}
#endif

int WSQDecode(WsqImage* image) {
  image->pOutput = 0;
  image->nOutput = 0;
  return WSQ_ERR_MALFORMED;
}

#ifdef WSQ_STUB_FREE
void WSQFree(void* bytes) {
  (void)bytes;
}
#endif
