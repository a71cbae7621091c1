#include "BitmapReduction.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "Bitmap.h"

namespace BPrivate {

namespace {

constexpr int64 kParallelPixels = 1 << 20;
constexpr unsigned kMaxWorkers = 4;

} // namespace

std::unique_ptr<BBitmap>
ReduceBitmap(const BBitmap& source, int factor)
{
	factor = std::clamp(factor, 1, kMaxReduction);
	int sourceWidth = int(source.Bounds().right) + 1;
	int sourceHeight = int(source.Bounds().bottom) + 1;
	int width = (sourceWidth + factor - 1) / factor;
	int height = (sourceHeight + factor - 1) / factor;
	auto reduced = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1),
		source.ColorSpace());
	if (!reduced->IsValid())
		return nullptr;

	const uint8* sourceBits = static_cast<const uint8*>(source.Bits());
	if (sourceBits == nullptr)
		return nullptr;
	uint8* bits = static_cast<uint8*>(reduced->Bits());
	size_t sourceStride = size_t(source.BytesPerRow());
	size_t stride = size_t(reduced->BytesPerRow());

	auto reduceRows = [&](int firstRow, int endRow) {
		// The block's rows are summed byte by byte into one row of sums first, a loop the
		// compiler turns into vector additions; the sums of each block's columns follow,
		// which touch a factor fewer values. The sum of a kMaxReduction x kMaxReduction block of bytes,
		// rounded, still fits 32 bits.
		size_t rowBytes = size_t(sourceWidth) * 4;
		std::vector<uint32> columns(rowBytes);
		for (int y = firstRow; y < endRow; y++) {
			std::fill(columns.begin(), columns.end(), 0);
			int top = y * factor;
			int bottom = std::min(top + factor, sourceHeight);
			for (int row = top; row < bottom; row++) {
				const uint8* in = sourceBits + sourceStride * size_t(row);
				uint32* sums = columns.data();
				for (size_t i = 0; i < rowBytes; i++)
					sums[i] += in[i];
			}
			uint8* out = bits + stride * size_t(y);
			uint32 blockHeight = uint32(bottom - top);
			for (int block = 0; block < width; block++) {
				int left = block * factor;
				int right = std::min(left + factor, sourceWidth);
				// A pixel's four channel sums as one vector.
				using Lanes = uint32 __attribute__((vector_size(16)));
				Lanes sum = {0, 0, 0, 0};
				for (const uint32* pixel = columns.data() + size_t(left) * 4,
						*end = columns.data() + size_t(right) * 4; pixel < end; pixel += 4) {
					Lanes lanes;
					memcpy(&lanes, pixel, sizeof(lanes));
					sum += lanes;
				}
				uint32 count = uint32(right - left) * blockHeight;
				Lanes rounded = sum + count / 2;
				// Whole blocks hold a power of two of pixels: a shift instead of a division.
				if ((count & (count - 1)) == 0)
					rounded >>= std::countr_zero(count);
				else
					rounded /= count;
				uint8* target = out + size_t(block) * 4;
				for (int channel = 0; channel < 4; channel++)
					target[channel] = uint8(rounded[channel]);
			}
		}
	};

	// A photo's reduction is memory-bound work worth sharing among a few cores.
	int64 pixels = int64(sourceWidth) * sourceHeight;
	int workers = pixels < kParallelPixels ? 1
		: int(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers));
	std::vector<std::thread> threads;
	int rowsEach = (height + workers - 1) / workers;
	for (int worker = 1; worker < workers; worker++) {
		int first = worker * rowsEach;
		if (first >= height)
			break;
		int end = std::min(height, first + rowsEach);
		try {
			threads.emplace_back(reduceRows, first, end);
		} catch (const std::system_error&) {
			// No thread to be had: this one does the rows.
			reduceRows(first, end);
		}
	}
	reduceRows(0, std::min(height, rowsEach));
	for (std::thread& thread : threads)
		thread.join();
	return reduced;
}

} // namespace BPrivate
