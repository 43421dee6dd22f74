// The file that one of our own writers creates: owned by the writer alone (a copy would close
// it twice), and closed only after every row went out (internal to src/io).
#ifndef QUIVEN_IO_OWN_FILE_WRITER_H
#define QUIVEN_IO_OWN_FILE_WRITER_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

// Rows of one sample type (the pixel type that the writer was opened for) into a file of one of
// our own formats.
class OwnRowWriter {
public:
    OwnRowWriter() = default;
    virtual ~OwnRowWriter() = default;
    OwnRowWriter(const OwnRowWriter&) = delete;
    OwnRowWriter& operator=(const OwnRowWriter&) = delete;

    // The next row from the top: width * bands samples in native byte order, the bands of a
    // pixel together.  Errors throw std::runtime_error with the cause in words.
    virtual void writeRow(const void* samples) = 0;
    // Finishes the file once all rows were written; throws otherwise.
    virtual void close() = 0;
};

// The base of the writers that own their file as a C stream.
class OwnFileWriter : public OwnRowWriter {
public:
    void writeRow(const void* samples) final;
    void close() final;

protected:
    OwnFileWriter(int width, int height, int bands) : width_(width), height_(height), bands_(bands) {}
    // Creates (or truncates) the file; the writers check the image first, so that a refused one
    // leaves no file.
    void create(const std::string& fileName);
    // n bytes at the current position, or at offset when it is not negative.
    void put(const void* bytes, size_t n, long long offset = -1);
    // Stores row (counted from the top) of samples.
    virtual void storeRow(int row, const void* samples) = 0;

    const int width_;
    const int height_;
    const int bands_;

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    int row_ = 0;
};

#endif
