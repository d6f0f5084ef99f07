"""The data storage (/datastorage) and title storage (/titlestorage) services over one blob store in memory.

Data storage: GET /v2/access/{appname...}/{folder}/{fileslug} lists the files under the path (all of the folder for
an empty slug), each with expiring "getLink"/"putLink" URLs that point back at GET/PUT /blob/{token} of this backend
(no bearer token needed there) and the folder's throttling record; POST /v1/copy copies one stored file; DELETE
/v1/data/{appname...}/{folder}/{fileslug} deletes one. Title storage: POST /v2/match/... and /v2/tag/... match files
by name or by tag. The appname may span segments ("deployment/<id>"): folder and slug are the last two segments.
PUT /control/titlestorage adds a title file {"path", "text", "tags"}; PUT /control/storage-throttling replaces the
throttling record."""
import datetime
import hashlib
import json
import secrets
from urllib.parse import unquote

from aiohttp import web

DATA_PREFIX = "/datastorage"
TITLE_PREFIX = "/titlestorage"


def iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def not_found(what):
    return web.json_response({"errorCode": "errors.com.vaverazid.common.not_found", "errorMessage": what + " not found",
                              "numericErrorCode": 1004}, status=404)


def split_path(request, prefix):
    """(appname, folder, slug) from the raw path after prefix, each segment decoded on its own."""
    raw = request.rel_url.raw_path[len(prefix):].split("/")
    if len(raw) < 3:
        return None
    segments = [unquote(part) for part in raw]
    return "/".join(segments[:-2]), segments[-2], segments[-1]


class Store:
    def __init__(self):
        self.files = {}   # full path -> {"data": bytes, "lastModified", "tags"}
        self.links = {}   # token -> {"path", "mode", "expires"}
        self.throttling = {"folderThrottled": False, "maxFileSizeBytes": 200 * 1024 * 1024,
                           "maxFolderSizeBytes": 400 * 1024 * 1024, "maxFileCount": 1000}

    def link(self, state, path, mode, seconds):
        token = secrets.token_urlsafe(16)
        expires = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds)
        self.links[token] = {"path": path, "mode": mode, "expires": expires}
        return {"url": state.base_url + "/blob/" + token, "expiresAt": iso(expires)}

    def entry(self, state, full_path, file_path, get_seconds, put_seconds):
        stored = self.files.get(full_path)
        record = {"fullPath": full_path, "filePath": file_path, "fileLocked": False}
        if get_seconds is not None and stored is not None:
            record["getLink"] = self.link(state, full_path, "get", get_seconds)
        if put_seconds is not None:
            record["putLink"] = self.link(state, full_path, "put", put_seconds)
        if stored is not None:
            record["metadata"] = {"hash": hashlib.md5(stored["data"]).hexdigest(),
                                  "lastModified": stored["lastModified"], "size": len(stored["data"])}
        return record


def duration(request, name, default):
    text = request.query.get(name)
    if text is None:
        return default
    try:
        return int(text)
    except ValueError:
        return default


def setup(app, state):
    state.storage = Store()

    async def access(request):
        parts = split_path(request, DATA_PREFIX + "/v2/access/")
        if parts is None:
            return not_found("path")
        appname, folder, slug = parts
        base = appname + "/" + folder + "/"
        store = state.storage
        get_seconds, put_seconds = duration(request, "getDuration", 3600), duration(request, "putDuration", 3600)
        if slug:
            names = [slug]
        else:
            names = sorted(path[len(base):] for path in store.files if path.startswith(base))
        files = [store.entry(state, base + name, name, get_seconds, put_seconds) for name in names]
        return web.json_response({"files": files, "throttling": store.throttling})

    async def copy(request):
        given = await request.json()
        store = state.storage
        source = store.files.get(given.get("source", ""))
        if source is None:
            return not_found("source")
        now = iso(datetime.datetime.now(datetime.timezone.utc))
        store.files[given.get("target", "")] = {
            "data": source["data"], "lastModified": source["lastModified"] if given.get("copyMetadata") else now,
            "tags": list(source["tags"])}
        return web.Response(status=204)

    async def delete(request):
        parts = split_path(request, DATA_PREFIX + "/v1/data/")
        if parts is None or not parts[2]:
            return not_found("file")
        if state.storage.files.pop("/".join(parts), None) is None:
            return not_found("file")
        return web.Response(status=204)

    def title_match(kind):
        async def handle(request):
            parts = split_path(request, TITLE_PREFIX + "/v2/" + kind + "/")
            if parts is None:
                return not_found("path")
            appname, folder, _ = parts
            base = appname + "/" + folder + "/"
            given = await request.json()
            store = state.storage
            if kind == "match":
                names = [name for name in given.get("files", []) if base + name in store.files]
            else:
                wanted = set(given.get("tags", []))
                names = sorted(path[len(base):] for path, stored in store.files.items()
                               if path.startswith(base) and wanted & set(stored["tags"]))
            get_seconds, put_seconds = duration(request, "getDuration", 3600), duration(request, "putDuration", None)
            files = [store.entry(state, base + name, name, get_seconds, put_seconds) for name in names]
            return web.json_response({"files": files, "throttling": store.throttling})
        return handle

    async def blob(request):
        link = state.storage.links.get(request.match_info["token"])
        now = datetime.datetime.now(datetime.timezone.utc)
        if link is None or link["expires"] < now or link["mode"] != request.method.lower():
            return web.Response(status=403, text="link not valid")
        store = state.storage
        if request.method == "PUT":
            stored = store.files.setdefault(link["path"], {"tags": []})
            stored["data"] = await request.read()
            stored["lastModified"] = iso(now)
            return web.Response(status=200)
        stored = store.files.get(link["path"])
        if stored is None:
            return web.Response(status=404)
        return web.Response(body=stored["data"], content_type="application/octet-stream")

    async def add_title_file(request):
        given = await request.json()
        state.storage.files[given["path"]] = {
            "data": given.get("text", "").encode(), "tags": given.get("tags", []),
            "lastModified": iso(datetime.datetime.now(datetime.timezone.utc))}
        return web.json_response({})

    async def throttling(request):
        state.storage.throttling = await request.json()
        return web.json_response(state.storage.throttling)

    app.router.add_get(DATA_PREFIX + "/v2/access/{tail:.*}", access, name="datastorage-access")
    app.router.add_post(DATA_PREFIX + "/v1/copy", copy, name="datastorage-copy")
    app.router.add_delete(DATA_PREFIX + "/v1/data/{tail:.*}", delete, name="datastorage-delete")
    app.router.add_post(TITLE_PREFIX + "/v2/match/{tail:.*}", title_match("match"), name="titlestorage-match")
    app.router.add_post(TITLE_PREFIX + "/v2/tag/{tail:.*}", title_match("tag"), name="titlestorage-tag")
    app.router.add_get("/blob/{token}", blob, name="storage-blob-get")
    app.router.add_put("/blob/{token}", blob, name="storage-blob-put")
    app.router.add_put("/control/titlestorage", add_title_file, name="control-titlestorage")
    app.router.add_put("/control/storage-throttling", throttling, name="control-storage-throttling")
    state.service_prefixes["DataStorage"] = DATA_PREFIX
    state.service_prefixes["TitleStorage"] = TITLE_PREFIX
    return ["DataStorage", "TitleStorage"]
