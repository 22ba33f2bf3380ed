"""Chunked records for the Python modules: the same bytes as the C++ library.

A chunked record is one message written as a delimited stream of partial
records (a varint length, then the record), each at most `chunk_bytes`,
that merge back into exactly the original. The cut is the one that
include/qarnmessages/chunked.h describes, so both languages write the same
bytes; a record that fits into one chunk is that chunk, its bytes those of
SerializeToString().

    write_chunked(message, file, chunk_bytes=DEFAULT_CHUNK_BYTES) -> chunks
    read_chunked(file, message) -> chunks        (clears message on failure)
    for piece in iter_chunks(file, MessageClass): ...
"""
import errno
import os
import re
import warnings

from google.protobuf import descriptor, empty_pb2
from google.protobuf.message import DecodeError

DEFAULT_CHUNK_BYTES = 64 << 20
# The runtime's limits, as C++ holds them in an int: the bytes of a record
# and the elements of a repeated field.
MAX_CHUNK_BYTES = (1 << 31) - 1
MAX_LIST_ELEMENTS = (1 << 31) - 1

_F = descriptor.FieldDescriptor
_FIXED_WIDTH = {
    _F.TYPE_DOUBLE: 8, _F.TYPE_FIXED64: 8, _F.TYPE_SFIXED64: 8,
    _F.TYPE_FLOAT: 4, _F.TYPE_FIXED32: 4, _F.TYPE_SFIXED32: 4, _F.TYPE_BOOL: 1,
}
_LONGEST_VARINT = 10
# The runtime's default recursion limit for nested sub-messages.
_NESTING_LIMIT = 100
_COUNTED_PIECE_BYTES = 1 << 20
_CONTINUATION_BYTES = bytes(range(0x80, 0x100))
_WIRE_VARINT, _WIRE_DELIMITED, _WIRE_START_GROUP, _WIRE_END_GROUP = 0, 2, 3, 4
_FIXED_WIRE_BYTES = {1: 8, 5: 4}

# What the readers say, worded as the C++ library words it.
_ENDS_IN_PREFIX = "input ends inside the length prefix"
_PREFIX_OVERFLOWS = "length prefix overflows 64 bits"
_PREFIX_TOO_LARGE = "length prefix of {length} bytes is beyond the protobuf runtime's 2 GiB limit for a record"
_INPUT_ENDS = "length prefix announces {length} bytes but the input ends after {got}"
_DOES_NOT_PARSE = "the {size} bytes of the chunk do not parse as {type}"
_LIST_TOO_LONG = ("{path} would hold {count} elements, more than the {limit} "
                  "a repeated field of the protobuf runtime holds")
_NO_CHUNK = "the input holds no chunk"
_WOULD_BLOCK = "reading the input failed: %s (it is non-blocking)" % os.strerror(errno.EAGAIN)
_STOPPED_EARLY_DETAIL = "a zero or end-group key ends it early"
# A group of field 1 with nothing inside: to Empty, an unknown field.
_EMPTY_GROUP = b"\x0b\x0c"

_STOP_WARNING = dict(message="Unexpected end-group tag", category=RuntimeWarning,
                     module=re.escape(__name__) + r"\Z")
# As the warnings module lists it: action, message, category, module, line.
_STOP_FILTER = ("ignore", re.compile(_STOP_WARNING["message"], re.I), RuntimeWarning,
                re.compile(_STOP_WARNING["module"]), 0)


def _silence_stop_warning():
    """Puts the filter that ignores the runtime's warning on a parse stopped at
    a zero or end-group key first, where a caller's filter may have come.

    Here that stop is a refusal, so the warning would only repeat it; and
    made an error, it is left pending by the runtime and raised later,
    anywhere.
    """
    if not warnings.filters or warnings.filters[0] != _STOP_FILTER:
        warnings.filterwarnings("ignore", **_STOP_WARNING)


class ChunkError(Exception):
    """A chunk that cannot be read, or a record that cannot be cut."""

    def __init__(self, what, chunk=None, offset=None):
        self.chunk, self.offset = chunk, offset
        where = "" if chunk is None else "chunk %d at byte %d: " % (chunk, offset)
        super().__init__(where + what)


# The runtime's varint helpers are private to it; these are the few lines
# the stream framing needs.
def _varint_size(value):
    size = 1
    while value >= 0x80:
        value >>= 7
        size += 1
    return size


def _varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def _element_size(field_type, value):
    if field_type in (_F.TYPE_INT32, _F.TYPE_INT64, _F.TYPE_ENUM):
        return _LONGEST_VARINT if value < 0 else _varint_size(value)
    if field_type == _F.TYPE_SINT32:
        return _varint_size(((value << 1) ^ (value >> 31)) & 0xFFFFFFFF)
    if field_type == _F.TYPE_SINT64:
        return _varint_size(((value << 1) ^ (value >> 63)) & 0xFFFFFFFFFFFFFFFF)
    return _varint_size(value)


def _tag_size(field):
    return _varint_size(field.number << 3)


def _delimited(tag, length):
    return tag + _varint_size(length) + length


def _room_inside(room, tag):
    if room <= tag:
        return 0
    left = room - tag
    return left - _varint_size(left)


def _is_list_of_scalars(field):
    return field.label == _F.LABEL_REPEATED and field.cpp_type not in (
        _F.CPPTYPE_MESSAGE, _F.CPPTYPE_STRING)


def _is_packed(field):
    options = field.GetOptions()
    if options.HasField("packed"):
        return options.packed
    return field.file.syntax == "proto3"


def _element_bytes(field, value):
    if field.cpp_type == _F.CPPTYPE_MESSAGE:
        length = value.ByteSize()
    else:
        length = len(value.encode("utf-8") if isinstance(value, str) else value)
    return _delimited(_tag_size(field), length)


def _single_field_bytes(message, field):
    if field.cpp_type == _F.CPPTYPE_MESSAGE:
        return _delimited(_tag_size(field), getattr(message, field.name).ByteSize())
    alone = type(message)()
    setattr(alone, field.name, getattr(message, field.name))
    return alone.ByteSize()


def _unknown_bytes(message):
    if not len(message.UnknownFields()):
        return b""
    alone = type(message)()
    alone.MergeFrom(message)
    for field, _ in alone.ListFields():
        alone.ClearField(field.name)
    return alone.SerializeToString()


def _longest_run(field, values, begin, room):
    """End of the longest run from `begin` that fits into `room`, and its content bytes."""
    tag = _tag_size(field)
    width = _FIXED_WIDTH.get(field.type)
    if width:
        usable = max(room - tag, 0)
        count = min((usable - min(usable, _varint_size(usable))) // width, len(values) - begin)
        while count < len(values) - begin and _delimited(tag, (count + 1) * width) <= room:
            count += 1
        return begin + count, count * width
    total, end = 0, begin
    while end < len(values):
        following = total + _element_size(field.type, values[end])
        if _delimited(tag, following) > room:
            break
        total, end = following, end + 1
    return end, total


def _too_large(what, size, room):
    return ChunkError("%s takes %d bytes, more than the %d that a chunk has room for there" % (what, size, room))


def _check(message, room, path):
    for field, value in message.ListFields():
        name = path + "." + field.name
        if field.label != _F.LABEL_REPEATED:
            size = _single_field_bytes(message, field)
            if size <= room:
                continue
            # An empty sub-message entered would leave no trace in any chunk.
            if field.cpp_type != _F.CPPTYPE_MESSAGE or not value.ByteSize():
                raise _too_large(name, size, room)
            _check(value, _room_inside(room, _tag_size(field)), name)
        elif not _is_list_of_scalars(field):
            for index, element in enumerate(value):
                size = _element_bytes(field, element)
                if size > room:
                    raise _too_large("%s[%d]" % (name, index), size, room)
        elif not _is_packed(field):
            raise ChunkError(name + " is a list that is not packed, which cannot be cut")
        else:
            tag = _tag_size(field)
            if tag + 1 + _LONGEST_VARINT <= room:
                continue
            widest = _FIXED_WIDTH.get(field.type) or max(_element_size(field.type, v) for v in value)
            size = tag + _varint_size(widest) + widest
            if size > room:
                raise _too_large("an element of " + name, size, room)
    unknown = len(_unknown_bytes(message))
    if unknown > room:
        raise _too_large("the unknown fields of " + path, unknown, room)


class _Level:
    def __init__(self, message, field, fresh_room, room):
        self.message, self.field = message, field
        self.fresh_room, self.room, self.used = fresh_room, room, 0
        self.part = None


class _Cutter:
    def __init__(self, top, chunk_bytes, out):
        self.out, self.chunks = out, 0
        self.levels = [_Level(top, None, chunk_bytes, chunk_bytes)]
        self._fresh_parts()

    def _fresh_parts(self):
        self.levels[0].part = type(self.levels[0].message)()
        for parent, level in zip(self.levels, self.levels[1:]):
            level.part = getattr(parent.part, level.field.name)

    def room(self):
        return self.levels[-1].room - self.levels[-1].used

    def add(self, size, put):
        put(self.levels[-1].part)
        self.levels[-1].used += size

    def add_where_it_fits(self, size, put):
        if size > self.room():
            self.start_next_chunk()
        self.add(size, put)

    def close(self, level, parent):
        if level.used:
            parent.used += _delimited(_tag_size(level.field), level.used)
            level.used = 0

    def start_next_chunk(self):
        for depth in range(len(self.levels) - 1, 0, -1):
            self.close(self.levels[depth], self.levels[depth - 1])
        record = self.levels[0].part.SerializeToString()
        self.out.write(_varint(len(record)) + record)
        self.chunks += 1
        for level in self.levels:
            level.room, level.used = level.fresh_room, 0
        self._fresh_parts()

    def cut(self, message):
        for field, value in message.ListFields():
            name = field.name
            if field.label == _F.LABEL_REPEATED:
                if _is_list_of_scalars(field):
                    self.cut_list(field, value)
                elif field.cpp_type == _F.CPPTYPE_MESSAGE:
                    for element in value:
                        self.add_where_it_fits(_element_bytes(field, element),
                                               lambda part, e=element: getattr(part, name).add().MergeFrom(e))
                else:
                    for element in value:
                        self.add_where_it_fits(_element_bytes(field, element),
                                               lambda part, e=element: getattr(part, name).append(e))
                continue
            size = _single_field_bytes(message, field)
            if field.cpp_type == _F.CPPTYPE_MESSAGE:
                if size > self.room():
                    if size > self.levels[-1].fresh_room:
                        self.enter(value, field)
                        continue
                    self.start_next_chunk()
                self.add(size, lambda part, v=value: _put_message(getattr(part, name), v))
            else:
                self.add_where_it_fits(size, lambda part, v=value: setattr(part, name, v))
        unknown = _unknown_bytes(message)
        if unknown:
            self.add_where_it_fits(len(unknown), lambda part: part.MergeFromString(unknown))

    def cut_list(self, field, values):
        begin, tag = 0, _tag_size(field)
        while begin < len(values):
            end, content = _longest_run(field, values, begin, self.room())
            if end == begin:
                self.start_next_chunk()
                continue
            run = values[begin:end]
            self.add(_delimited(tag, content), lambda part: getattr(part, field.name).extend(run))
            begin = end

    def enter(self, message, field):
        parent = self.levels[-1]
        tag = _tag_size(field)
        level = _Level(message, field, _room_inside(parent.fresh_room, tag),
                       _room_inside(parent.room - parent.used, tag))
        level.part = getattr(parent.part, field.name)
        self.levels.append(level)
        self.cut(message)
        self.close(level, parent)
        self.levels.pop()


def _put_message(target, value):
    target.SetInParent()
    target.MergeFrom(value)


def write_chunked(message, out, chunk_bytes=DEFAULT_CHUNK_BYTES):
    """Writes `message` to the binary file `out`; returns the number of chunks."""
    if not 1 <= chunk_bytes <= MAX_CHUNK_BYTES:
        raise ChunkError("chunk size %d is not between 1 and %d" % (chunk_bytes, MAX_CHUNK_BYTES))
    size = message.ByteSize()
    if size <= chunk_bytes:
        out.write(_varint(size) + message.SerializeToString())
        return 1
    _check(message, chunk_bytes, message.DESCRIPTOR.full_name)
    cutter = _Cutter(message, chunk_bytes, out)
    cutter.cut(message)
    cutter.start_next_chunk()
    return cutter.chunks


class _Reader:
    """Frames a stream into chunks, reading it to its real end."""

    def __init__(self, stream):
        self.stream, self.position, self.chunks = stream, 0, 0
        self.chunk_start = 0

    def fail(self, what):
        return ChunkError(what, self.chunks, self.chunk_start)

    def read(self, size):
        """`size` bytes, or fewer only where the stream ends.

        A raw stream may return less than asked before its end, so reads go
        on until it returns b"". Past a chunk of the default size, pieces
        grow with what has arrived, so a length the input does not hold is
        never allocated.
        """
        pieces, got, step = [], 0, min(size, DEFAULT_CHUNK_BYTES)
        while got < size:
            try:
                piece = self.stream.read(min(size - got, step))
            except BlockingIOError:
                piece = None
            if piece is None:
                raise self.fail(_WOULD_BLOCK)
            if not piece:
                break
            pieces.append(piece)
            got += len(piece)
            step = max(step, got)
        return pieces[0] if len(pieces) == 1 else b"".join(pieces)

    def next_record(self):
        """The next chunk's bytes, or None at the end of the stream."""
        self.chunk_start = self.position
        length = 0
        for i in range(_LONGEST_VARINT):
            byte = self.read(1)
            if not byte:
                if i == 0:
                    return None
                raise self.fail(_ENDS_IN_PREFIX)
            self.position += 1
            if i == _LONGEST_VARINT - 1 and byte[0] > 1:
                raise self.fail(_PREFIX_OVERFLOWS)
            length |= (byte[0] & 0x7F) << (7 * i)
            if byte[0] < 0x80:
                break
        if length > MAX_CHUNK_BYTES:
            raise self.fail(_PREFIX_TOO_LARGE.format(length=length))
        record = self.read(length)
        if len(record) < length:
            raise self.fail(_INPUT_ENDS.format(length=length, got=len(record)))
        self.position += length
        return record

    def merge(self, record, message):
        detail = _merge_whole(record, message)
        if detail is not None:
            raise self.fail(_DOES_NOT_PARSE.format(size=len(record), type=message.DESCRIPTOR.full_name)
                            + " (" + detail + ")")
        self.chunks += 1


def _merge_whole(record, message):
    """Merges `record` into `message`; None, or why it is not a whole record.

    The runtime's MergeFromString stops at a zero or end-group key, keeps
    what came before and only warns; C++ refuses such a chunk. A stop before the end shows in the bytes
    consumed; one at the very end does not, so a chunk whose last bytes
    could be such a key is framed once more at its top level.
    """
    _silence_stop_warning()
    try:
        consumed = message.MergeFromString(record)
    except DecodeError as error:
        return str(error)
    except SystemError as error:
        # A caller's filter made the warning an error.
        if not isinstance(error.__cause__, RuntimeWarning):
            raise
        return _STOPPED_EARLY_DETAIL
    if consumed != len(record) or (_may_end_in_stop_key(record) and not _whole_at_top(record)):
        return _STOPPED_EARLY_DETAIL
    return None


def _may_end_in_stop_key(record):
    """Whether some varint that ends the record is zero or an end-group key."""
    if not record or record[-1] >= 0x80:
        return False
    for length in range(1, min(len(record), _LONGEST_VARINT) + 1):
        first = record[-length]
        if length > 1 and first < 0x80:
            return False
        if first & 7 == _WIRE_END_GROUP or not any(byte & 0x7F for byte in record[-length:]):
            return True
    return False


def _whole_at_top(record):
    """Whether the top-level fields of `record` run to its end.

    Framed as unknown fields, and followed by an empty group that is reached
    only when nothing stops the parse before it.
    """
    framing = empty_pb2.Empty()
    try:
        return framing.MergeFromString(record + _EMPTY_GROUP) == len(record) + len(_EMPTY_GROUP)
    except (DecodeError, SystemError):
        return False


# Lists past the runtime's limit. Every element takes at least one byte of
# the stream, so no list can pass the limit before the chunks merged so far
# hold that many bytes; only then are a chunk's elements counted.
def _longest_list(message):
    longest = 0
    for field, value in message.ListFields():
        if field.label == _F.LABEL_REPEATED:
            longest = max(longest, len(value))
        elif field.cpp_type == _F.CPPTYPE_MESSAGE:
            longest = max(longest, _longest_list(value))
    return longest


def _varint_at(data, pos, end):
    """The varint at `pos` and the position after it, or (None, end)."""
    value = shift = 0
    while pos < end and shift < 7 * _LONGEST_VARINT:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        if byte < 0x80:
            return value, pos
        shift += 7
    return None, end


def _packed_count(field, data, begin, end):
    width = _FIXED_WIDTH.get(field.type)
    if width:
        return (end - begin) // width
    # A varint ends at each byte below 0x80.
    count = 0
    for piece in range(begin, end, _COUNTED_PIECE_BYTES):
        count += len(data[piece:min(end, piece + _COUNTED_PIECE_BYTES)].translate(None, _CONTINUATION_BYTES))
    return count


def _count_lists(data, pos, end, descriptor, fields, counts, depth=0):
    """Adds to `counts` the elements that the record bytes data[pos:end] append
    to each list, keyed by the fields that lead to it through singular
    sub-messages. Stops where the bytes do not walk: the merge fails there.
    """
    while pos < end:
        key, pos = _varint_at(data, pos, end)
        if not key:
            return
        wire_type, field = key & 7, descriptor.fields_by_number.get(key >> 3)
        if wire_type == _WIRE_VARINT:
            value, pos = _varint_at(data, pos, end)
            if value is None:
                return
        elif wire_type in _FIXED_WIRE_BYTES:
            pos += _FIXED_WIRE_BYTES[wire_type]
        elif wire_type == _WIRE_DELIMITED:
            length, pos = _varint_at(data, pos, end)
            if length is None:
                return
            body_end = min(end, pos + length)
            if field is not None and field.label != _F.LABEL_REPEATED:
                if field.cpp_type == _F.CPPTYPE_MESSAGE and depth < _NESTING_LIMIT:
                    _count_lists(data, pos, body_end, field.message_type, fields + (field,), counts, depth + 1)
            elif field is not None:
                added = 1
                if _is_list_of_scalars(field):
                    added = _packed_count(field, data, pos, body_end)
                counts[fields + (field,)] = counts.get(fields + (field,), 0) + added
            pos = body_end
            continue
        elif wire_type == _WIRE_START_GROUP:
            # Not part of these schemas: an unknown field, which holds no list.
            pos = _after_group(data, pos, end, key >> 3)
        else:
            return
        if field is not None and _is_list_of_scalars(field) and wire_type == _wire_type_of(field):
            counts[fields + (field,)] = counts.get(fields + (field,), 0) + 1


def _after_group(data, pos, end, number):
    """The position after the end-group key of group `number`, or `end`."""
    open_groups = [number]
    while open_groups and pos < end:
        key, pos = _varint_at(data, pos, end)
        if not key:
            return end
        wire_type = key & 7
        if wire_type == _WIRE_START_GROUP:
            open_groups.append(key >> 3)
        elif wire_type == _WIRE_END_GROUP:
            if open_groups.pop() != key >> 3:
                return end
        elif wire_type == _WIRE_VARINT:
            _, pos = _varint_at(data, pos, end)
        elif wire_type in _FIXED_WIRE_BYTES:
            pos += _FIXED_WIRE_BYTES[wire_type]
        elif wire_type == _WIRE_DELIMITED:
            length, pos = _varint_at(data, pos, end)
            pos = end if length is None else pos + length
        else:
            return end
    return pos


def _wire_type_of(field):
    width = _FIXED_WIDTH.get(field.type)
    if width is None or field.type == _F.TYPE_BOOL:
        return _WIRE_VARINT
    return 1 if width == 8 else 5


def _refuse_long_lists(record, message, fail):
    counts = {}
    _count_lists(record, 0, len(record), message.DESCRIPTOR, (), counts)
    for fields, added in counts.items():
        holder = message
        for field in fields[:-1]:
            holder = getattr(holder, field.name)
        held = len(getattr(holder, fields[-1].name)) + added
        if held > MAX_LIST_ELEMENTS:
            path = ".".join([message.DESCRIPTOR.full_name] + [field.name for field in fields])
            raise fail(_LIST_TOO_LONG.format(path=path, count=held, limit=MAX_LIST_ELEMENTS))


def iter_chunks(stream, message_class):
    """Yields each chunk of the binary file `stream` as a message of its own."""
    reader = _Reader(stream)
    while True:
        record = reader.next_record()
        if record is None:
            return
        piece = message_class()
        reader.merge(record, piece)
        yield piece


def read_chunked(stream, message):
    """Reads a whole chunked stream into `message`; returns the number of chunks."""
    message.Clear()
    reader, merged_bytes = _Reader(stream), 0
    try:
        while True:
            record = reader.next_record()
            if record is None:
                break
            merged_bytes += len(record)
            if merged_bytes > MAX_LIST_ELEMENTS and _longest_list(message) + len(record) > MAX_LIST_ELEMENTS:
                _refuse_long_lists(record, message, reader.fail)
            reader.merge(record, message)
        if reader.chunks == 0:
            raise ChunkError(_NO_CHUNK, 0, 0)
    except ChunkError:
        message.Clear()
        raise
    return reader.chunks
