"""The publisher's kit: a folder of the disc's own files made into a disc image, and a disc tried as
its users would meet it. The commands disc-kit/make-disc-image and disc-kit/try-disc are thin: they
call build.main and try_disc.main.

    problems        what the kit tells the publisher (Problem, DiscError): imports nothing of the kit
    disccheck       the launchers' own verdicts on a folder, the companion's on names (disc-check)
    disc_folder     the one walk of the publisher's folder: the listing of the disc
    page_links      the addresses each page and style sheet links, read in a pool of processes
    disc_links      those links judged against the listing
    disc_rules      pure: the listing and disc-check's report in, every problem and warning out
    linux_entry     the disc's Linux way in (autorun.sh from autorun.sh.in, README.txt, autoopen)
    signing         Authenticode signatures of the disc's Windows programs
    image_writer    the image from the writer's pipe to --out: dated, hashed and read back as it passes
    disc_image      an image's labels and trees read, its dates set as it passes (DatedImage)
    build           make-disc-image's command line and the build
    winebox, recording_browser, try_disc
                    a disc run as users would: Wine, a labelled CD-ROM, a recording browser
    places          where the kit's programs are, installed or in a checkout (imports nothing of the kit)
    manual          the commands' manual pages and bash completion, made from their parsers (at build time)
"""
