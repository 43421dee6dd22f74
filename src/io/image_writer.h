// Writing an image file row by row: samples arrive as doubles and are stored exactly as the
// caller computed them in the output pixel type, so nothing is rescaled behind its back.
#ifndef QUIVEN_IO_IMAGE_WRITER_H
#define QUIVEN_IO_IMAGE_WRITER_H

#include <memory>
#include <string>

#include <vigra/imageinfo.hxx>

class ImageRowWriter {
public:
    // Creates (or truncates) the output file of info for an image of width x height with
    // colourBands colour bands (1 or 3) and, when alpha is set, one alpha band.  pixelType is the
    // output pixel type (info's when it names one).  Fails with the texts of resultRefusal
    // when the file type cannot take the image.
    static std::unique_ptr<ImageRowWriter> open(const vigra::ImageExportInfo& info, int width, int height,
                                                int colourBands, bool alpha, const std::string& pixelType);

    virtual ~ImageRowWriter() = default;
    // The next row from the top: width * bands samples, the bands of a pixel together; integer
    // output types take them clamped and rounded to nearest (ties to even).
    virtual void writeRow(const double* samples) = 0;
    // Or the next row already in the output pixel type (native byte order); the writer may
    // change the buffer.
    virtual void writeRawRow(void* samples) = 0;
    // Where the caller may build the next raw row so that writeRawRow need not copy it (pass
    // the same pointer); nullptr when the writer has no such place.
    virtual void* rawRowBuffer() { return nullptr; }
    // Finishes the file; errors throw.
    virtual void close() = 0;
};

// The file type that the export of info writes ("TIFF", "PNG", ...): its own when set, else by
// the file name's extension.
std::string exportFileType(const vigra::ImageExportInfo& info);

// Whether our own writer writes fileType.
bool writesOwnFormat(const std::string& fileType);

// Whether a file of fileType holds samples of pixelType.
bool fileTypeTakesPixelType(const std::string& fileType, const std::string& pixelType);

// Why the writer refuses the result of a run for the file of info: width x height pixels of
// colourBands colour bands (1 or 3), with the alpha band when the file type holds one, in
// pixelType (info's when it names one).  The image library's texts for a pixel type or band
// count that the file type cannot take, a size beyond its encoder, or for TIFF a negative
// position; "" when the writer takes it.
std::string resultRefusal(const vigra::ImageExportInfo& info, int width, int height, int colourBands,
                          const std::string& pixelType);

// Whether a file of fileType can hold bands bands in one file.
bool fileTypeTakesBands(const std::string& fileType, int bands);

// The largest value of a sample type as the alpha of covered pixels: the integer maximum, 1.0
// for "FLOAT" and "DOUBLE".
double alphaMaximum(const std::string& pixelType);

#endif
