/*
 * Keeps the record of the song's audio file: its tags, cover image and thumbnail. When the audio
 * file name changes, the record comes from the playlists model's cache when that record's cover
 * was processed, and is otherwise read here. The open song's names are then laid over the tags,
 * and colours derived from the thumbnail go to the colour target before listeners are told. A
 * record taken from the cache is shared, so editableTrackInfo copies it before any edit, leaving
 * the cache's copy with the file's own tags.
 */
#include "document/SongInfoDataModel.h"

#include "audio/ColourQuantizer.h"
#include "audio/CoverImageDecoder.h"
#include "audio/CoverPalette.h"
#include "core/Identifiers.h"
#include "library/PlaylistsDataModel.h"

#include <algorithm>

namespace
{
// Dark colours are lightened and near-white ones darkened by this factor (1 / 1.4).
constexpr float labelColourFactor = 0.71428573f;
// Relative luminance below this (0 to 1) counts as dark and is lightened.
constexpr double darkLuminance = 0.35;
// Each channel above this fraction, about 232 of 255, makes a colour near-white, which is
// darkened.
constexpr double nearWhiteFraction = 0.91;
// Pixels more transparent than this do not count towards the cover's colours.
constexpr int minimumAlpha = 125;

juce::uint8 lightened(juce::uint8 c)
{
    // Keeps 0.714 of the channel's distance from 255, truncated: 55 is 200 from white and becomes
    // 255 - 142.86, so 112.
    return static_cast<juce::uint8>(255.0f - static_cast<float>(255 - c) * labelColourFactor);
}

juce::uint8 darkened(juce::uint8 c)
{
    // Scales the channel towards black, truncated: 240 becomes 171.
    return static_cast<juce::uint8>(static_cast<float>(c) * labelColourFactor);
}

// Every qualifying pixel of the image as red, green and blue, row by row.
std::vector<RgbPixel> collectPixels(const juce::Image& image)
{
    std::vector<RgbPixel> pixels;
    if (!image.isValid())
        return pixels;

    const auto format = image.getFormat();
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    // Reserves room for every pixel, although transparent pixels are skipped below.
    pixels.reserve(static_cast<size_t>(data.width) * static_cast<size_t>(data.height));
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto* p = data.getPixelPointer(x, y);
            if (format == juce::Image::RGB)
            {
                const auto* rgb = reinterpret_cast<const juce::PixelRGB*>(p);
                pixels.push_back({ rgb->getRed(), rgb->getGreen(), rgb->getBlue() });
            }
            else if (format == juce::Image::ARGB)
            {
                // Stored premultiplied: undo it so that soft edges keep their colour.
                const auto* argb = reinterpret_cast<const juce::PixelARGB*>(p);
                const int alpha = argb->getAlpha();
                if (alpha < minimumAlpha)
                    continue;
                // Alpha is at least minimumAlpha here, so the division is never by zero. With
                // alpha 128, a stored 64 gives 16320 / 128 = 127; min clamps rounding past 255.
                auto unpremultiplied = [alpha](int v)
                { return static_cast<juce::uint8>(alpha == 255 ? v : std::min(v * 255 / alpha, 255)); };
                pixels.push_back({ unpremultiplied(argb->getRed()), unpremultiplied(argb->getGreen()),
                                   unpremultiplied(argb->getBlue()) });
            }
            else if (format == juce::Image::SingleChannel)
            {
                // A single-channel value serves as the grey and as its own alpha test, so greys
                // darker than minimumAlpha are dropped.
                const juce::uint8 v = *p;
                if (v >= minimumAlpha)
                    pixels.push_back({ v, v, v });
            }
        }
    return pixels;
}

// Dull label colours are hard to tell apart: make them more saturated and brighter.
bool isDull(juce::Colour c)
{
    const int hi = std::max({ c.getRed(), c.getGreen(), c.getBlue() });
    const int lo = std::min({ c.getRed(), c.getGreen(), c.getBlue() });
    // Black counts as dull, which also avoids dividing by zero. For (200,150,120), 80 / 200 = 0.4
    // is below 0.5, so the colour is dull.
    return hi == 0 || static_cast<float>(hi - lo) / static_cast<float>(hi) < 0.5f;
}

std::vector<juce::Colour> makeLabelColours(const std::vector<juce::Colour>& coverColours, int mode,
                                           const SongInfoDataModel::CoverColourTarget& target)
{
    auto colours = coverColours;
    // A cover with no colours falls back: mode 2 spreads colours from the lightened waveform
    // colour, and other modes take the target's generated label colours.
    if (colours.empty())
    {
        if (mode == 2)
        {
            const auto waveform = target.getWaveformColour();
            colours = target.generateDistinctColours(juce::Colour(lightened(waveform.getRed()),
                                                                  lightened(waveform.getGreen()),
                                                                  lightened(waveform.getBlue()), waveform.getAlpha()));
        }
        else
        {
            colours = target.generateLabelColours();
        }
    }

    const auto veil = juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x66));
    for (auto& colour : colours)
    {
        if (!isDull(colour))
            continue;
        // Only dull colours are boosted. Mode 3 then lays white at alpha 0x66 over them.
        colour = colour.withMultipliedSaturation(1.4f).withMultipliedBrightness(1.5f);
        if (mode == 3)
            colour = colour.overlaidWith(veil);
    }
    return colours;
}
}

SongInfoDataModel::SongInfoDataModel()
    : m_tree(IDs::SongInfo)
{
    // The listener is removed again in the destructor.
    m_tree.addListener(this);
}

SongInfoDataModel::~SongInfoDataModel()
{
    m_tree.removeListener(this);
    m_trackInfo.reset();
}

void SongInfoDataModel::onAudioFilenameChanged(const juce::String& newName)
{
    // A relative name is taken from the working folder (juce::File insists on absolute paths).
    const auto file = newName.isEmpty() || juce::File::isAbsolutePath(newName)
        ? juce::File(newName)
        : juce::File::getCurrentWorkingDirectory().getChildFile(newName);
    const auto path = file.getFullPathName();
    // The comparison ignores case, so a path that differs only in case keeps the record and tells
    // no listener.
    if (path.equalsIgnoreCase(m_audioFilePath))
        return;

    // The old record is dropped first, so a missing file leaves listeners with no track info at
    // all.
    m_trackInfo.reset();
    m_trackInfoIsShared = false;
    m_audioFilePath = path;

    if (!file.existsAsFile())
    {
        callListeners();
        return;
    }

    // A ".czpl" file is never looked up in the playlists' cache.
    if (!file.hasFileExtension("czpl"))
        if (const auto* playlists = m_playlistsModel)
        {
            m_trackInfo = playlists->findCachedTrackInfo(path);
            // The record is marked shared only when the cache had one, so that edits copy it
            // first.
            m_trackInfoIsShared = m_trackInfo != nullptr;
        }

    // Only a record the background reader finished is used as it stands.
    if (m_trackInfo == nullptr || !m_trackInfo->coverProcessed)
        readTrackInfo(file);

    // Names are applied before the colours and the listeners, so both see the final record.
    applyOpenSongNames();
    if (m_coverColourTarget != nullptr)
        updateCoverColours(m_trackInfo.get(), *m_coverColourTarget);
    callListeners();
}

void SongInfoDataModel::readTrackInfo(const juce::File& file)
{
    auto info = std::make_shared<MusicTrackInfo>();
    info->path = file.getFullPathName();
    try
    {
        // When the tags can't be read, the status says so, but the cover is still built from
        // whatever the tags hold.
        if (!readAudioFileTags(info->path.toStdString(), info->tags))
            info->status = MusicTrackInfo::statusCannotOpen;
    }
    catch (...)
    {
        // The file stays without tags; its name and the song's names still show.
        juce::Logger::writeToLog("ERROR: Failed to read the tags of " + info->path);
        info->tags = TrackTags {};
        info->status = MusicTrackInfo::statusFailed;
    }
    buildCover(*info);
    m_trackInfo = std::move(info);
    // A record read here is owned, so it is edited in place.
    m_trackInfoIsShared = false;
}

void SongInfoDataModel::buildCover(MusicTrackInfo& info)
{
    // The decoder refuses oversized pictures before decoding them.
    info.coverImage = CoverImageDecoder::decode(info.tags.coverData);
    // An invalid decode result is replaced by an empty image, and no thumbnail is made.
    if (!info.coverImage.isValid())
    {
        info.coverImage = {};
        return;
    }

    // The width follows from the fixed thumbnail height; when it isn't positive, no thumbnail is
    // set.
    const int width = coverThumbnailWidth(info.coverImage, thumbnailHeight);
    if (width > 0)
        setCoverThumbnail(info,
                          info.coverImage.rescaled(width, thumbnailHeight, juce::Graphics::highResamplingQuality));
}

void SongInfoDataModel::applyOpenSongNames()
{
    if (m_host == nullptr || m_trackInfo == nullptr)
        return;
    const auto song = m_host->getOpenSong();
    if (!song.has_value())
        return;

    const auto& names = song->names;
    const auto& tags = m_trackInfo->tags;
    // A song named only after its file keeps the title from the tags.
    const bool takeTitle = names.title.isNotEmpty() && names.title != song->fileNameWithoutExtension;
    const bool takeAlbum = names.album.isNotEmpty();
    const bool takeArtist = names.artist.isNotEmpty();
    // The record is made editable only when some name differs, so a shared record is copied only
    // when needed.
    if ((takeTitle && names.title != tags.title) || (takeAlbum && names.album != tags.album)
        || (takeArtist && names.artist != tags.artist))
    {
        auto& info = editableTrackInfo();
        if (takeTitle)
            info.tags.title = names.title;
        if (takeAlbum)
            info.tags.album = names.album;
        if (takeArtist)
            info.tags.artist = names.artist;
    }

    // The host is told about the song whether or not any name changed.
    m_host->tellOpenSong(*this);
}

MusicTrackInfo& SongInfoDataModel::editableTrackInfo()
{
    jassert(m_trackInfo != nullptr);
    // This is copy-on-write: after the copy, the record is this model's own and later edits go
    // straight to it.
    if (m_trackInfoIsShared)
    {
        // Images share their pixels, so the copy is cheap; the cache's record
        // keeps the file's own tags for the playlists.
        m_trackInfo = std::make_shared<MusicTrackInfo>(*m_trackInfo);
        m_trackInfoIsShared = false;
    }
    return *m_trackInfo;
}

void SongInfoDataModel::callListeners()
{
    m_listeners.call([this](Listener& l) { l.songInfoChanged(*this); });
}

void SongInfoDataModel::ShowSongInfoDialog(DialogCallback callback)
{
    // Without a host or an open song, no dialog opens, and the callback gets result 0 with empty
    // names.
    const auto song = m_host != nullptr ? m_host->getOpenSong() : std::nullopt;
    if (!song.has_value())
    {
        if (callback)
            callback(0, {}, {}, {});
        return;
    }

    // The dialog can outlive the model. The weak reference skips the model's updates then, but the
    // caller's callback still runs.
    juce::WeakReference<SongInfoDataModel> self(this);
    m_host->showSongInfoDialog(
        "Song Information", song->names,
        [self, callback = std::move(callback)](int result, juce::String title, juce::String album, juce::String artist)
        {
            // Result 1 means accepted: the names go to the host and into the track record, and
            // then listeners are told.
            if (result == 1 && self != nullptr)
            {
                auto& model = *self.get();
                if (model.m_host != nullptr)
                    model.m_host->setOpenSongNames({ title, album, artist });
                if (model.m_trackInfo != nullptr)
                {
                    auto& info = model.editableTrackInfo();
                    info.tags.title = title;
                    info.tags.album = album;
                    info.tags.artist = artist;
                }
                model.callListeners();
            }
            if (callback)
                callback(result, title, album, artist);
        });
}

std::vector<juce::Colour> SongInfoDataModel::makeCoverColours(const MusicTrackInfo& info)
{
    const auto pixels = collectPixels(info.thumbnailInner);
    // A cover without qualifying pixels yields no colours, which the target is still given.
    if (pixels.empty())
        return {};

    const auto palette
        = collectPaletteColours(quantizeColours(pixels.data(), pixels.data() + pixels.size(), maxCoverColours));
    std::vector<juce::Colour> colours;
    colours.reserve(palette.size());
    for (const auto& colour : palette)
        colours.push_back(toLabelColour(juce::Colour(colour.red, colour.green, colour.blue)));
    return colours;
}

juce::Colour SongInfoDataModel::toLabelColour(juce::Colour paletteColour)
{
    const auto red = paletteColour.getRed();
    const auto green = paletteColour.getGreen();
    const auto blue = paletteColour.getBlue();
    const double r = red / 255.0;
    const double g = green / 255.0;
    const double b = blue / 255.0;
    // These are the Rec. 709 luminance weights. For (40,40,200), luminance is 0.202, so the colour
    // is lightened to (101,101,215).
    const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    if (luminance < darkLuminance)
        return juce::Colour(lightened(red), lightened(green), lightened(blue));
    // This is reached only for colours that aren't dark.
    if (r > nearWhiteFraction && g > nearWhiteFraction && b > nearWhiteFraction)
        return juce::Colour(darkened(red), darkened(green), darkened(blue));
    return juce::Colour(red, green, blue);
}

void SongInfoDataModel::updateCoverColours(const MusicTrackInfo* info, CoverColourTarget& target)
{
    if (info == nullptr)
        return;

    const auto coverColours = makeCoverColours(*info);
    // The cover colours are set even when empty, so a previous cover's colours don't linger.
    target.setCoverColours(coverColours);

    const int mode = target.getLabelColourMode();
    // Label colours are replaced only in modes 2 and 3; other modes keep the target's own.
    if (mode == 2 || mode == 3)
        target.setLabelColours(makeLabelColours(coverColours, mode, target));
}
