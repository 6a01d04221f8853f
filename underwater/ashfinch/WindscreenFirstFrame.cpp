// First-frame pictures: another driver drawn once at its starting pose on this windscreen's GL
// thread, for pictures of the scene made away from the live view.

#include "underwater/ashfinch/Windscreen.h"

namespace vantrellamp::ashfinch
{
juce::Image imageFromPixels (const std::vector<std::uint8_t>& pixels, int width, int height, juce::Image::PixelFormat format)
{
    if (width <= 0 || height <= 0 || pixels.size() / 4 / (size_t) width < (size_t) height)
        return {};
    juce::Image image (format, width, height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        // GL's rows run bottom up.
        const auto* row = pixels.data() + (size_t) (height - 1 - y) * (size_t) width * 4;
        for (int x = 0; x < width; ++x)
            out.setPixelColour (x, y, juce::Colour (row[x * 4], row[x * 4 + 1], row[x * 4 + 2]));
    }
    return image;
}

void deliverFirstFrame (const std::function<void (juce::Image)>& done,
                        const std::shared_ptr<std::vector<std::uint8_t>>& pixels, int width, int height)
{
    auto image = pixels != nullptr ? imageFromPixels (*pixels, width, height) : juce::Image();
    if (done)
        done (std::move (image));
}

namespace
{
void post (std::function<void (juce::Image)> done, std::shared_ptr<std::vector<std::uint8_t>> pixels, int width, int height)
{
    juce::MessageManager::callAsync ([done = std::move (done), pixels = std::move (pixels), width, height] {
        deliverFirstFrame (done, pixels, width, height);
    });
}
} // namespace

void leaveGlForComponentPainting (unsigned frameBuffer)
{
    using namespace juce::gl;
    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_CULL_FACE);
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_BLEND);
    glBindVertexArray (0);
    glUseProgram (0);
}

void firstFrameWorker (FirstFrameJob& job, juce::OpenGLContext& context)
{
    std::shared_ptr<std::vector<std::uint8_t>> pixels;
    int width = 0, height = 0;
    const auto fbo = context.getFrameBufferID();

    if (job.drive != nullptr)
    {
        auto& d = *job.drive;
        if (d.buildGl())
        {
            d.setGear (job.gear);
            d.setFast (job.fast);
            d.setParked (job.parked);
            d.setPanelOn (false);
            d.setSteer (0.0f);
            d.setOption (job.option);
            d.setFlags ((job.flags & 1) != 0, (job.flags & 2) != 0);
            d.poseAtStart (job.gear, job.fast);
            d.render (job.width, job.height, 1.0f, fbo, 0, 0);
            pixels = std::make_shared<std::vector<std::uint8_t>>();
            if (! d.readPixels (*pixels, width, height))
                pixels.reset();
        }
        d.releaseGl();
        // The job held the driver's last reference: it goes here, with its GL released.
        job.drive.reset();
    }

    leaveGlForComponentPainting (fbo);
    post (std::move (job.done), std::move (pixels), width, height);
}

void Windscreen::firstFrame (std::unique_ptr<Drive> other, int width, int height, std::function<void (juce::Image)> done)
{
    auto& context = sharedContext != nullptr ? *sharedContext : ownContext;
    if (other == nullptr || glFailed.load() || ! context.isAttached() || width <= 0 || height <= 0)
    {
        other.reset();
        post (std::move (done), nullptr, 0, 0);
        return;
    }

    // The framework copies the function it queues and may drop the copies on either thread, so
    // they share one job: the worker lets the driver and done go itself.
    auto job = std::make_shared<FirstFrameJob>();
    job->drive = std::shared_ptr<Drive> (std::move (other));
    job->gear = gear.load();
    job->fast = fast.load();
    job->parked = parked.load();
    job->option = option.load();
    job->flags = flags.load();
    job->width = width;
    job->height = height;
    job->done = std::move (done);
    context.executeOnGLThread ([job] (juce::OpenGLContext& c) { firstFrameWorker (*job, c); }, false);
}
} // namespace vantrellamp::ashfinch
