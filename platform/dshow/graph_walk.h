#pragma once
// Walking a filter graph's pins and filters, shared by the graph manager's files.

#include <vector>

#include "platform/dshow/base/com_object.h"

namespace graph_walk {

// Releases every reference in list and empties it.
void ReleaseAll(std::vector<IMediaSeeking*>& list);

// The filter's pins of one direction; none when they cannot be enumerated.
std::vector<ComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION direction);

// The filter the pin belongs to; null when the pin cannot say.
ComPtr<IBaseFilter> OwnerOf(IPin* pin);

// A filter flagged as a renderer counts only while one of its inputs is connected.
bool IsRenderer(IBaseFilter* filter);

// Breaks every connection of the filter, on both sides.
void DisconnectAll(IBaseFilter* filter);

}  // namespace graph_walk
