// The web face export's steps: the cabin picture, the sprites, the posters the product's
// editor poses, and the final write of places.json and done.txt.

#include "console/Console.h"
#include "face/WebFace.h"
#include "face/WebPicture.h"

#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace vantrellamp::face
{
namespace
{
// Both are twice the design size, the same factor as the 2.0f snapshots in shootPoster, so
// posterOver can draw a face shot at 0, 0 without scaling it.
constexpr int posterWidth = 2 * Console::designWidth, posterHeight = 2 * Console::designHeight;

// Used whole when no poster has a live frame. In the mixed case writeWebFace keeps only what
// follows the first ": ", so that separator must stay in the sentence.
const char* const stillSentence = "still: the still the app ships, as its STILL mode shows it";

// The face shot over a background picture drawn into the window.
juce::Image posterOver (const juce::Image& background, juce::Rectangle<float> window, const juce::Image& face)
{
    juce::Image poster (juce::Image::ARGB, posterWidth, posterHeight, true);
    juce::Graphics g (poster);
    // Black shows wherever the face is transparent and no background covers it, as when the
    // background is invalid.
    g.fillAll (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (background.isValid())
    {
        // The window is in design units and the poster in pixels: a window at 100, 50 sized 300 by
        // 200 is filled at 200, 100 sized 600 by 400.
        const auto w = window * 2.0f;
        g.drawImage (background, w);
    }
    // The face goes on last, so whatever it draws inside the window stays in front of the
    // background.
    g.drawImageAt (face, 0, 0);
    return poster;
}

} // namespace

// Only the first half of the export runs inside this call. The posters follow through callbacks:
// shootPoster for the top poster, then poseNext once per pose, and writeWebFace at the end, so the
// files may not be complete when this returns.
void Console::exportForWeb (const juce::File& folder)
{
    // 1
    finishPictureWrites();
    (void) folder.createDirectory();
    // writeSprite appends to spriteBounds and writeWebFace counts every entry of posterShots, so
    // leftovers from an earlier export would end up in the new places.json.
    spriteBounds.clear();
    posterShots.clear();

    // 2: the art alone at twice the design size
    {
        // Starts fully transparent and stays so without a picture; the file is written either way.
        juce::Image cabin (juce::Image::ARGB, posterWidth, posterHeight, true);
        {
            // The inner scope ends the Graphics before the image is handed to another thread.
            juce::Graphics g (cabin);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            if (picture != nullptr)
                picture->paintPicture (g, 2.0f);
        }
        // The art with its transparent glass is the longest encode of the export: it is
        // written beside the posters, and places.json waits for it.
        pictureWrites.push_back (std::async (std::launch::async, [folder, cabin] {
            // The folder and image are captured by value. A juce::Image is a counted handle, so
            // the pixels live until the task is done although the local variable is gone.
            addWebPictureVariants (folder, "cabin", cabin, "cabin", 80.0f);
        }));
    }

    // 3
    for (const auto& [name, art] : webSprites)
        writeSprite (folder, name, art);

    // 4
    juce::DynamicObject::Ptr face (new juce::DynamicObject());
    // This also writes sprites, so it has to come after spriteBounds is cleared.
    addWebFaceKeys (folder, *face);

    // 5
    webPoses = {};

    // 6
    posterPatches.clear();
    {
        // Grows from the picture's window to take in each visible key that has a size. Without a
        // picture it starts empty, and getUnion with an empty rectangle returns the other one.
        auto history = picture != nullptr ? picture->windowArea().toFloat() : juce::Rectangle<float>();
        for (auto* key : { undoKey.get(), redoKey.get(), registerKeys[0].get(), registerKeys[1].get(),
                           registerKeys[2].get(), registerKeys[3].get() })
            if (key != nullptr && key->isVisible() && key->getWidth() > 0 && key->getHeight() > 0)
                history = history.getUnion (key->getBounds().toFloat());
        // Added even when the area is empty, unlike addPosterPatch, which then adds nothing.
        posterPatches.emplace_back ("history", history);
    }
    addPosterPatch ("tuner", { &tunerFace });
    addPosterPatch ("gate", { &gateLegend });
    addPosterPatch ("limiter", { &limiterLegend });
    addPosterPatch ("version", { &versionLegend });
    addPosterPatch ("preset", { &presetLegend });
    addPosterPatch ("load", { &loadLegend });
    addPosterPatch ("memory", { &memoryLegend });

    // 7
    juce::DynamicObject::Ptr world (new juce::DynamicObject());
    webExtras (folder, *face, *world);
    face->setProperty ("world", juce::var (world.get()));

    // 8: placeholders, so that the top poster's keys stand before "posters"
    const bool windowed = webPoses.window.getWidth() > 0.0f && webPoses.window.getHeight() > 0.0f;
    // A DynamicObject keeps its properties in the order they were first set, so writeWebFace can
    // fill in the values later without moving the keys.
    if (windowed)
        for (const char* key : { "poster", "poster1x", "posterHalf", "posterStill", "posterHole", "posterWindow" })
            face->setProperty (key, juce::var());

    // 9
    face->setProperty ("posters", juce::Array<juce::var>());
    face->setProperty ("posterPatches", juce::Array<juce::var>());
    face->setProperty ("spriteBounds", juce::var (new juce::DynamicObject()));
    // Keeps the description alive after this method returns; writeWebFace picks it up from here at
    // the end of the chain.
    webFace = juce::var (face.get());

    // 10
    if (! windowed)
    {
        // Without a window there is no top poster and posterShots gets no "poster" entry. With no
        // poses either, poseNext goes straight to the final write.
        poseNext (folder, 0);
        return;
    }
    auto weak = juce::WeakReference<Console> (this);
    // The opening pose is shot as the face stands, with no call to webPoses.pose. The name
    // "poster" is the key writeWebFace looks up.
    shootPoster (folder, webPoses.openingPose, "poster", [weak, folder] {
        auto* console = weak.get();
        if (console == nullptr)
            return;
        if (console->webPoses.poseCount <= 0)
        {
            console->writeWebFace (folder);
            return;
        }
        console->poseNext (folder, 0);
    });
}

// One step of a loop made of callbacks: set pose i, wait, shoot it, then call itself with i + 1.
// With poseCount 2 it shoots poster-0 and poster-1, and the call with 2 writes the description.
// The poses must run one after another because they share the one live face.
void Console::poseNext (const juce::File& folder, int i)
{
    if (i >= webPoses.poseCount)
    {
        writeWebFace (folder);
        return;
    }
    if (webPoses.pose)
        webPoses.pose (i);
    auto weak = juce::WeakReference<Console> (this);
    // The wait hands control back to the message loop between posing and shooting. The console may
    // be destroyed meanwhile, so the weak reference is checked after the wait and again after the
    // shot.
    juce::Timer::callAfterDelay (poseDelayMs, [weak, folder, i] {
        if (auto* console = weak.get())
            console->shootPoster (folder, i, "poster-" + juce::String (i), [weak, folder, i] {
                if (auto* c = weak.get())
                    c->poseNext (folder, i + 1);
            });
    });
}

// Gets a live frame for pose i, or gives up on it, then takes the face shots and writes the
// pictures: name when the frame is valid, and name-still and name-hole in any case. It calls done
// once the first two are on disk.
void Console::shootPoster (const juce::File& folder, int i, const juce::String& name, std::function<void()> done)
{
    auto weak = juce::WeakReference<Console> (this);
    auto shoot = [weak, folder, i, name, done] (const juce::Image& live) {
        auto* console = weak.get();
        if (console == nullptr)
            return;
        auto& poses = console->webPoses;
        const auto still = poses.stillPicture ? poses.stillPicture (i) : juce::Image();

        // Remembers each component's earlier state, so one that was already hidden is not shown
        // afterwards.
        std::vector<std::pair<juce::Component*, bool>> hidden;
        for (auto* c : poses.hideWhileShooting)
            if (c != nullptr)
            {
                hidden.emplace_back (c, c->isVisible());
                c->setVisible (false);
            }
        auto& surface = console->content;
        const auto faceShot = surface.createComponentSnapshot (surface.getLocalBounds(), true, 2.0f);
        // Without a holeMode function the hole picture is the plain face shot.
        auto holeShot = faceShot;
        if (poses.holeMode)
        {
            // Hole mode is on for this one snapshot only and goes off before the components come
            // back.
            poses.holeMode (true);
            holeShot = surface.createComponentSnapshot (surface.getLocalBounds(), true, 2.0f);
            poses.holeMode (false);
        }
        for (const auto& [c, visible] : hidden)
            c->setVisible (visible);

        // Each picture is a slow encode of its own, so they are written side by side. The
        // poster's own pictures are there before the export goes on; the hole, whose
        // transparency makes it the slowest, is written beside the next poses, and places.json
        // waits for it.
        const auto writing = [&folder] (const juce::String& base, const juce::Image& poster) {
            // The task takes copies because the hole's write outlives this call, while the
            // reference to folder does not.
            return std::async (std::launch::async, [folder, base, poster] {
                addWebPictureVariants (folder, base, poster, "poster", 70.0f);
            });
        };
        // Redrawn into a clear ARGB image, so the hole picture has an alpha channel whatever
        // format the snapshot came in.
        juce::Image hole (juce::Image::ARGB, holeShot.getWidth(), holeShot.getHeight(), true);
        {
            juce::Graphics g (hole);
            g.drawImageAt (holeShot, 0, 0);
        }
        console->pictureWrites.push_back (writing (name + "-hole", hole));
        std::vector<std::future<void>> writes;
        if (live.isValid())
            writes.push_back (writing (name, posterOver (live, poses.window, faceShot)));
        writes.push_back (writing (name + "-still", posterOver (still, poses.window, faceShot)));
        for (auto& w : writes)
            w.wait();
        // False makes posterEntry point the poster's main keys at the still pictures, since no
        // file was written under the plain name.
        console->posterShots[name] = live.isValid();
        if (done)
            done();
    };

    if (! webPoses.liveFrame)
    {
        shoot (juce::Image());
        return;
    }
    // The live frame and the timeout share this flag. Whichever comes first shoots and the other
    // does nothing, so done cannot run twice and a late frame is dropped.
    auto taken = std::make_shared<bool> (false);
    webPoses.liveFrame (i, [taken, shoot] (juce::Image live) {
        if (*taken)
            return;
        *taken = true;
        shoot (live);
    });
    juce::Timer::callAfterDelay (liveFrameTimeoutMs, [taken, shoot] {
        if (*taken)
            return;
        *taken = true;
        shoot (juce::Image());
    });
}

// Returns the path relative to the export folder, ready to be a JSON value, or an empty var when
// the write fails. Bounds are recorded only for a sprite that was written.
juce::var Console::writeSprite (const juce::File& folder, const juce::String& name, const juce::Image& art)
{
    const auto relative = "sprites/" + name + ".webp";
    if (! writeWebp (folder.getChildFile (relative), art, 70.0f))
        return {};
    const auto b = opaquePixelBounds (art);
    spriteBounds.push_back ({ name, (float) b.getX(), (float) b.getY(), (float) b.getWidth(), (float) b.getHeight() });
    return relative;
}

// Adds one rectangle around all the given components that are visible and have a size, or no patch
// when there are none.
void Console::addPosterPatch (const juce::String& name, std::initializer_list<juce::Component*> components)
{
    std::optional<juce::Rectangle<float>> area;
    for (auto* c : components)
        if (c != nullptr && c->isVisible() && c->getWidth() > 0 && c->getHeight() > 0)
            area = area.has_value() ? area->getUnion (c->getBounds().toFloat()) : c->getBounds().toFloat();
    if (area.has_value())
        posterPatches.emplace_back (name, *area);
}

// Builds file names only and does not look at the folder. The three main keys name the live poster
// or, failing that, the still one; "still" and "hole" hold their whole set of names.
juce::var Console::posterEntry (const juce::String& name, bool live)
{
    auto* entry = new juce::DynamicObject();
    const auto shown = webPictureNames (live ? name : name + "-still", "poster");
    for (const char* key : { "poster", "poster1x", "posterHalf" })
        entry->setProperty (key, shown[key]);
    entry->setProperty ("still", webPictureNames (name + "-still", "poster"));
    entry->setProperty ("hole", webPictureNames (name + "-hole", "poster"));
    return juce::var (entry);
}

void Console::finishPictureWrites()
{
    for (auto& w : pictureWrites)
        w.wait();
    pictureWrites.clear();
}

// Waits for the pictures first and writes done.txt last, so whoever sees done.txt finds
// places.json and the pictures already finished.
void Console::writeWebFace (const juce::File& folder)
{
    finishPictureWrites();
    if (auto* face = webFace.getDynamicObject())
    {
        int live = 0;
        for (const auto& shot : posterShots)
            live += shot.second ? 1 : 0;

        if (const auto top = posterShots.find ("poster"); top != posterShots.end())
        {
            const auto e = posterEntry ("poster", top->second);
            for (const char* key : { "poster", "poster1x", "posterHalf" })
                face->setProperty (key, e[key]);
            face->setProperty ("posterStill", e["still"]);
            face->setProperty ("posterHole", e["hole"]);
            const juce::String stillText (stillSentence);
            juce::String window;
            // With a top poster and two poses there are 3 shots: 3 live gives the source alone, 0
            // gives the still sentence, and 1 or 2 gives the mixed text.
            if (live == 0)
                window = stillText;
            else if (live == (int) posterShots.size())
                window = "live: " + webPoses.liveSource;
            else
                window = "live: " + webPoses.liveSource + "; where a place's frame could not be had, the still ("
                         + stillText.fromFirstOccurrenceOf (": ", false, false) + ")";
            face->setProperty ("posterWindow", window);
        }

        juce::Array<juce::var> posters;
        // One entry per pose, so the array index is the pose number; a pose without a recorded
        // shot gets the still names.
        for (int j = 0; j < webPoses.poseCount; ++j)
        {
            const auto name = "poster-" + juce::String (j);
            const auto shot = posterShots.find (name);
            posters.add (posterEntry (name, shot != posterShots.end() && shot->second));
        }
        face->setProperty ("posters", posters);

        juce::Array<juce::var> patches;
        for (const auto& [name, r] : posterPatches)
        {
            auto patch = webRect (r);
            patch.getDynamicObject()->setProperty ("name", name);
            patches.add (patch);
        }
        face->setProperty ("posterPatches", patches);

        auto* bounds = new juce::DynamicObject();
        for (const auto& b : spriteBounds)
            bounds->setProperty (b.name, webRect ({ b.x, b.y, b.w, b.h }));
        face->setProperty ("spriteBounds", juce::var (bounds));

        (void) folder.getChildFile ("places.json")
            .replaceWithText (juce::JSON::toString (webFace, false, 15), false, false, "\r\n");
    }
    (void) folder.getChildFile ("done.txt").replaceWithText ("done", false, false, "\r\n");
}
} // namespace vantrellamp::face
