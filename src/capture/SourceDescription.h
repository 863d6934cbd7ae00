#pragma once

#include "gst/GstHolders.h"

#include <QString>

// camera.ini's "pipeline:" description as a bin with one "src" ghost pad on its only free
// output. Checked on the parsed bin before anything in it runs: one chain from one source,
// every element of it reading, demuxing, depayloading, parsing, decoding, encoding,
// converting, scaling or filtering video (judged by its factory's class), none writing a file or
// the output, none sending, no branch. An input that waits for a pad its upstream element makes
// later (rtspsrc, decodebin, a demuxer) is connected. Null with the refusal as one Russian sentence
// naming the element (and its property) when the description is not such a source.
GstElementPtr DescribedSource(const QString& description, QString* problem);
