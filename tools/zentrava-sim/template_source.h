#pragma once
// Where a person's finger template comes from: four impressions of one finger in image files,
// consolidated by the engine into one registration template, or a template file made earlier.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Extracts the pre-registration feature sets of the images (as many as the matcher's
// settings ask for, four) and consolidates them. Nothing, with `error` set, when an image
// cannot be read, gives no features, or the impressions do not agree.
std::optional<std::vector<std::uint8_t>> TemplateFromImages(
    const std::vector<std::filesystem::path>& images, std::string& error);

// The bytes of a template file as they are; refused when shorter than the sealable minimum or
// above 1 MiB.
std::optional<std::vector<std::uint8_t>> TemplateFromFile(const std::filesystem::path& file,
                                                          std::string& error);
