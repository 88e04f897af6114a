#pragma once

#include "core/Identifiers.h"
#include "document/ReferenceCountingAdapter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class WaveformDisplay;

// A waveform summary held in a tree property: the property holds an adapter
// that owns one more reference to the summary. Reading a property without an
// adapter (absent, or of another kind) gives no summary.
template <> struct juce::VariantConverter<std::shared_ptr<WaveformDisplay>>
{
    using Adapter = ReferenceCountingAdapter<std::shared_ptr<WaveformDisplay>>;

    static std::shared_ptr<WaveformDisplay> fromVar(const juce::var& v)
    {
        if (auto* adapter = dynamic_cast<Adapter*>(v.getObject()))
            return adapter->get();
        return {};
    }
    static juce::var toVar(const std::shared_ptr<WaveformDisplay>& display) { return new Adapter(display); }
};

// Hands the current song's three waveform summaries (detail, overview and
// stems) from the audio model to the views that draw them. Never saved.
// Message thread only.
class AudioThumbnailDataModel : public juce::ValueTree::Listener
{
public:
    using DisplayPtr = std::shared_ptr<WaveformDisplay>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void largeThumbnailChanged(DisplayPtr display) { }
        virtual void smallThumbnailChanged(DisplayPtr display) { }
        virtual void stemsThumbnailChanged(DisplayPtr display) { }
    };

    // The application hands in a new "AudioThumbnails" tree; an invalid one is
    // replaced by a fresh tree of that type.
    explicit AudioThumbnailDataModel(juce::ValueTree tree = juce::ValueTree(IDs::AudioThumbnails));
    ~AudioThumbnailDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }

    // The published summaries; the audio model is their only writer. Assigning
    // the summary already published writes nothing and tells nobody; assigning
    // none keeps the property present (holding no summary).
    juce::CachedValue<DisplayPtr>& largeThumbnail() { return m_largeThumbnail; }
    juce::CachedValue<DisplayPtr>& smallThumbnail() { return m_smallThumbnail; }
    juce::CachedValue<DisplayPtr>& stemsThumbnail() { return m_stemsThumbnail; }

    // A summary property changed (or went away): re-read it and tell the listeners.
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    juce::ValueTree m_tree;
    juce::CachedValue<DisplayPtr> m_largeThumbnail;
    juce::CachedValue<DisplayPtr> m_smallThumbnail;
    juce::CachedValue<DisplayPtr> m_stemsThumbnail;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(AudioThumbnailDataModel)
};
