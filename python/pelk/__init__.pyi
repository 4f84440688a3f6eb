import os
from typing import Any, BinaryIO, Dict, Iterator, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

# The data classes carry their own annotations; only what is built at run
# time is described here.
from ._types import Damage as Damage, Info as Info, Layout as Layout, Picture as Picture

_File = Union[str, os.PathLike, bytes, bytearray, memoryview, BinaryIO]
_Target = Union[str, os.PathLike, BinaryIO]
_DType = Union[str, npt.DTypeLike]
_TagValues = Mapping[str, Union[str, Sequence[str]]]
_Password = Union[str, bytes, None]

__version__: str
SEEK_SET: int
SEEK_CUR: int
SEEK_END: int
TAG_ID3V2: int
TAG_APEV2: int
TAG_ID3V1: int

class Error(RuntimeError):
    status: int
    text: str
    name: str
    detail: Optional[str]
    def __init__(self, status: int, text: str, name: str, detail: Optional[str] = ...) -> None: ...

class DamageWarning(UserWarning):
    name: str
    damage: Damage

class Tags(Dict[str, List[str]]):
    pictures: List[Picture]
    binary: Dict[str, bytes]
    md5: Optional[str]
    frames: List[Tuple[str, bytes]]
    skipped: List[str]
    layout: Dict[str, Any]

class SoundFile:
    def __init__(self, file: _File, mode: str = ..., samplerate: Optional[int] = ..., channels: Optional[int] = ...,
                 subtype: Optional[str] = ..., *, frames: Optional[int] = ..., password: _Password = ...,
                 threads: int = ..., strict: bool = ..., verify: bool = ..., tags: Optional[_TagValues] = ...,
                 pictures: Optional[Sequence[Picture]] = ..., md5: bool = ...) -> None: ...
    name: str
    mode: str
    closed: bool
    samplerate: int
    channels: int
    subtype: str
    format: str
    frames: int
    damage: List[Damage]
    missing_frames: int
    info: Info
    tags: Tags
    def __enter__(self) -> "SoundFile": ...
    def __exit__(self, *args: Any) -> None: ...
    def __len__(self) -> int: ...
    def seekable(self) -> bool: ...
    def read(self, frames: int = ..., dtype: _DType = ..., always_2d: bool = ..., fill_value: Optional[float] = ...,
             out: Optional[np.ndarray] = ...) -> np.ndarray: ...
    def seek(self, frames: int, whence: int = ...) -> int: ...
    def tell(self) -> int: ...
    def blocks(self, blocksize: Optional[int] = ..., overlap: int = ..., frames: int = ..., dtype: _DType = ...,
               always_2d: bool = ..., fill_value: Optional[float] = ...,
               out: Optional[np.ndarray] = ...) -> Iterator[np.ndarray]: ...
    def write(self, data: npt.ArrayLike) -> None: ...
    def close(self) -> None: ...

def read(file: _File, frames: int = ..., start: int = ..., stop: Optional[int] = ..., dtype: _DType = ...,
         always_2d: bool = ..., fill_value: Optional[float] = ..., out: Optional[np.ndarray] = ...,
         password: _Password = ..., threads: int = ..., strict: bool = ...) -> Tuple[np.ndarray, int]: ...
def blocks(file: _File, blocksize: Optional[int] = ..., overlap: int = ..., frames: int = ..., start: int = ...,
           stop: Optional[int] = ..., dtype: _DType = ..., always_2d: bool = ..., fill_value: Optional[float] = ...,
           out: Optional[np.ndarray] = ..., password: _Password = ..., threads: int = ...,
           strict: bool = ...) -> Iterator[np.ndarray]: ...
def write(file: _Target, data: npt.ArrayLike, samplerate: int, subtype: str = ..., password: _Password = ...,
          threads: int = ..., verify: bool = ..., tags: Optional[_TagValues] = ...,
          pictures: Optional[Sequence[Picture]] = ..., md5: bool = ...) -> None: ...
def info(file: _File, password: _Password = ...) -> Info: ...
def read_tags(file: _File) -> Tags: ...
def write_tags(file: _File, tags: _TagValues, pictures: Optional[Sequence[Picture]] = ...,
               kinds: int = ...) -> Optional[bytes]: ...
