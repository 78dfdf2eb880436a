#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessaro {

// Lines of the show services that the person is shown, by how they begin (a show-services
// program that never writes them is told nothing about).
// The services serve at a new address: the kept port was taken while they were stopped.
inline constexpr std::string_view addressChangedMarker = "The show-control address changed";
// The page that takes the browser to show control with its key could not be written.
inline constexpr std::string_view pageFailureMarker =
    "Vessaro could not write the show-control page";
// The page could not be opened in a browser; the line says why and where it is served.
inline constexpr std::string_view pageNotOpenedMarker =
    "Vessaro could not open the show-control page";

// The line of `output` that holds `marker`, from the marker to the line's end, decoded
// leniently and capped; none when the output does not hold it.
std::optional<std::string> lineFrom(std::string_view output, std::string_view marker);

// What the person is told when the page could not be written: that line, and what to do.
std::string pageNotWrittenText(const std::string& line);

}  // namespace vessaro
