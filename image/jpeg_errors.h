// libjpeg's error manager as the JPEG reader and writer both use it: an error
// jumps back to the caller's setjmp with the library's text in message, so
// nothing reaches the terminal and nothing ends the process.
//
// It sits below readers/ and writers/ so that neither includes the other.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

struct JpegErrors {
  jpeg_error_mgr pub;  // first, so the library's pointer to it is one to the whole
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

inline JpegErrors& JpegErrorsOf(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrors*>(cinfo->err); }

// The library's error_exit: keeps its text and jumps to errors.jump.
[[noreturn]] inline void OnJpegError(j_common_ptr cinfo) {
  JpegErrors& errors = JpegErrorsOf(cinfo);
  (*cinfo->err->format_message)(cinfo, errors.message);
  std::longjmp(errors.jump, 1);
}

// Sets errors up for one compress or decompress object and returns what its
// err field takes; onMessage decides about warnings and trace messages.
inline jpeg_error_mgr* UseJpegErrors(JpegErrors& errors, void (*onMessage)(j_common_ptr, int)) {
  jpeg_error_mgr* manager = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = OnJpegError;
  errors.pub.emit_message = onMessage;
  errors.message[0] = '\0';
  return manager;
}
