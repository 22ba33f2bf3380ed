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
from google.protobuf import descriptor
from google.protobuf.message import DecodeError

DEFAULT_CHUNK_BYTES = 64 << 20
MAX_CHUNK_BYTES = (1 << 31) - 1

_F = descriptor.FieldDescriptor
_FIXED_WIDTH = {
    _F.TYPE_DOUBLE: 8, _F.TYPE_FIXED64: 8, _F.TYPE_SFIXED64: 8,
    _F.TYPE_FLOAT: 4, _F.TYPE_FIXED32: 4, _F.TYPE_SFIXED32: 4, _F.TYPE_BOOL: 1,
}
_WIDEST_ENCODING = 10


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
        return _WIDEST_ENCODING if value < 0 else _varint_size(value)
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
            if field.cpp_type != _F.CPPTYPE_MESSAGE:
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
            if tag + 1 + _WIDEST_ENCODING <= room:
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
    def __init__(self, stream):
        self.stream, self.position, self.index = stream, 0, 0

    def next_record(self):
        """The next chunk's bytes, or None at the end of the stream."""
        start, length = self.position, 0
        for i in range(5):
            byte = self.stream.read(1)
            if not byte:
                if i == 0:
                    return None
                raise ChunkError("the input ends inside the length prefix", self.index, start)
            self.position += 1
            if i == 4 and byte[0] > 0x07:
                raise ChunkError("the length prefix is beyond the runtime's 2 GiB limit for a record",
                                 self.index, start)
            length |= (byte[0] & 0x7F) << (7 * i)
            if byte[0] < 0x80:
                break
        record = self.stream.read(length)
        if len(record) < length:
            raise ChunkError("the length prefix announces %d bytes but the input ends after %d"
                             % (length, len(record)), self.index, start)
        self.position += length
        self.chunk_start = start
        self.index += 1
        return record

    def merge(self, record, message):
        try:
            message.MergeFromString(record)
        except DecodeError as error:
            raise ChunkError("the %d bytes of the chunk do not parse as %s (%s)"
                             % (len(record), message.DESCRIPTOR.full_name, error),
                             self.index - 1, self.chunk_start) from error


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
    reader = _Reader(stream)
    try:
        while True:
            record = reader.next_record()
            if record is None:
                break
            reader.merge(record, message)
        if reader.index == 0:
            raise ChunkError("the input holds no chunk", 0, 0)
    except ChunkError:
        message.Clear()
        raise
    return reader.index
